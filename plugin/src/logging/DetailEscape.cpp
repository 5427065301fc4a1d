/*
 * Turns arbitrary bytes into a quoted value for log records. The text is decoded step by step, and
 * each code point becomes a short escape, a hexadecimal escape or its original bytes. The result
 * is appended, so what the caller has already built stays in place.
 */
#include "logging/DetailEscape.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "lib/utf8/Utf8.h"

namespace plugin {
namespace {

struct CodeRange {
    char32_t lo;
    char32_t hi;
};

constexpr CodeRange ESCAPED_RANGES[] = {
#include "logging/EscapeTable.inc"
};

bool needs_unicode_escape(char32_t c) {
    // Finds the first range that starts after c; only the one before it can hold c. This needs the
    // table sorted and free of overlaps. With ranges 10-20 and 30-40, c = 25 stops at 30, and 25 >
    // 20 means no escape.
    const auto* it = std::upper_bound(std::begin(ESCAPED_RANGES), std::end(ESCAPED_RANGES), c,
                                      [](char32_t v, const CodeRange& r) { return v < r.lo; });
    return it != std::begin(ESCAPED_RANGES) && c <= std::prev(it)->hi;
}

void append_unicode_escape(std::string& out, char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

}  // namespace

void append_quoted_detail(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8(text, pos);
        if (!step.valid) {
            append_unicode_escape(out, 0xFFFD);
            pos += 1;
            continue;
        }
        const char32_t c = step.code_point;
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (needs_unicode_escape(c)) {
                    append_unicode_escape(out, c);
                } else {
                    out.append(text.substr(pos, step.length));
                }
        }
        pos += step.length;
    }
    out += '"';
}

}  // namespace plugin
