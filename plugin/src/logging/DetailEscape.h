#pragma once

#include <string>
#include <string_view>

namespace plugin {

// Appends `text` as a quoted detail value that keeps a record on one line: quote,
// backslash, tab, LF, CR and NUL as \" \\ \t \n \r \0; other control characters,
// non-printable characters and combining marks as \u{hex}; everything else unchanged in UTF-8. A byte that is not part of
// valid UTF-8 is written as \u{fffd}.
void append_quoted_detail(std::string& out, std::string_view text);

}  // namespace plugin
