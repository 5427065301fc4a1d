#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plugin {

// One step of strict UTF-8 decoding (no overlong forms, no surrogates, nothing
// above U+10FFFF). On an invalid sequence `valid` is false and `length` is 1, so a
// caller can replace the offending byte and go on.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};

Utf8Step decode_utf8(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

}  // namespace plugin
