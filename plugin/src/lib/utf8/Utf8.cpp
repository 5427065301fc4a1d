/*
 * Decodes UTF-8 strictly, one sequence at a time, and checks whole texts by the same rules. The
 * check feeds the length of one step back in as the next position and stops at the first invalid
 * step.
 */
#include "lib/utf8/Utf8.h"

namespace plugin {

Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
    Utf8Step step;
    // The byte is read without a bounds check, so pos must be below text.size().
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return step;
    }
    // A three-byte lead with two bytes left stops here, which keeps the loop inside the view.
    if (text.size() - pos < len) {
        return step;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return step;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return step;
    }
    return {cp, len, true};
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8(text, pos);
        if (!step.valid) {
            return false;
        }
        pos += step.length;
    }
    return true;
}

}  // namespace plugin
