#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace TOLVA::COMMON::StringFormatting {

// Replaces each "{}" of format, left to right, with the next argument. Only the
// format is searched; surplus arguments are dropped, surplus "{}" stay as they are.
std::string formatString(const std::string& format, const std::vector<std::string>& args);

namespace detail {
template <typename T>
std::string toText(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
}  // namespace detail

template <typename... Args>
std::string formatString(const std::string& format, const Args&... args) {
    std::vector<std::string> texts;
    texts.reserve(sizeof...(Args));
    (texts.push_back(detail::toText(args)), ...);
    return formatString(format, texts);
}

}  // namespace TOLVA::COMMON::StringFormatting
