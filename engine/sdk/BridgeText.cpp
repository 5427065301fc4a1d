/*
 * Decodes UTF-8 strictly, one sequence at a time, for two callers that treat bad bytes
 * differently. Both advance by the length `decode` reports, which is at least 1 even on failure,
 * so their loops end. utf8ToWide gives up at the first bad sequence and its partial output is
 * lost, while errorText substitutes and carries on.
 */
#include "sdk/BridgeText.h"

#include <cstdint>
#include <stdexcept>

namespace bridge {

namespace {

// Length of a well-formed sequence starting at `pos`, with its code point, or 0
// and the number of bytes that form the maximal invalid prefix (at least 1).
struct Step {
    size_t length;
    bool valid;
    char32_t codePoint;
};

// `pos` must lie inside `s`. The lead byte fixes the length and the top bits, then each
// continuation byte adds six more: for E2 82 AC, `cp` goes 0x02, 0x82, 0x20AC and the length is 3.
Step decode(std::string_view s, size_t pos) {
    const auto byte = [&s](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) {
        return {1, true, lead};
    }
    size_t need;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // Leads 0x80..0xBF are stray continuation bytes, 0xC0 and 0xC1 could only start overlong
        // forms, and 0xF5 upwards lies beyond the Unicode range.
        return {1, false, 0};
    }
    for (size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) {
            return {k, false, 0};
        }
        const uint8_t b = byte(pos + k);
        // Only the second byte has a narrowed range. ED A0 80 therefore fails at k = 1 with length
        // 1, and errorText emits three replacements for it.
        const uint8_t lo = k == 1 ? low : 0x80;
        const uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return {k, false, 0};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {need + 1, true, cp};
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const Step step = decode(text, pos);
        if (!step.valid) {
            throw std::range_error("wstring_convert::from_bytes");
        }
        out.push_back(static_cast<wchar_t>(step.codePoint));
        pos += step.length;
    }
    return out;
}

std::string errorText(std::string_view text) {
    // Without a NUL, find returns npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const Step step = decode(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        pos += step.length;
    }
    return out;
}

}  // namespace bridge
