/*
 * Converts between UTF-8 bytes and wide strings that hold one whole code point per element, not
 * surrogate pairs. Both directions refuse the same invalid code points, so text accepted by one
 * comes back unchanged from the other.
 */
#include "common/PathConversion.h"

#include <cstdint>
#include <system_error>

namespace TOLVA::COMMON {
namespace {

[[noreturn]] void conversionError() {
    throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                            std::make_error_code(std::errc::illegal_byte_sequence));
}

}  // namespace

std::string wideToUtf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        // Where wchar_t is signed, a negative value turns into a huge one here and fails the range
        // check.
        const auto c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            conversionError();
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring utf8ToWide(const std::string& narrow) {
    std::wstring out;
    out.reserve(narrow.size());
    const std::size_t n = narrow.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(narrow[i]);
        uint32_t cp = 0;
        std::size_t len = 0;
        // Smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        uint32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            // A continuation byte (80 to BF) cannot start a character, nor can F8 and above.
            conversionError();
        }
        // A sequence cut off by the end of the text must be refused before the loop reads its
        // continuation bytes.
        if (i + len > n) {
            conversionError();
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(narrow[i + k]);
            if ((b & 0xC0) != 0x80) {
                conversionError();
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            conversionError();
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

}  // namespace TOLVA::COMMON
