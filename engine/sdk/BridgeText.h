#pragma once

#include <string>
#include <string_view>

namespace bridge {

// UTF-8 to one wide character per code point. Overlong forms, surrogates and
// values above U+10FFFF are refused with std::range_error.
std::wstring utf8ToWide(std::string_view text);

// An error text as it may cross the bridge: cut at the first NUL, each maximal
// invalid UTF-8 subsequence replaced by U+FFFD.
std::string errorText(std::string_view text);

}  // namespace bridge
