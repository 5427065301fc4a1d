#pragma once

#include <filesystem>
#include <string>

namespace TOLVA::COMMON {

// Wide <-> narrow conversions of paths, always as UTF-8 whatever the C locale is,
// so that non-ASCII directories and model paths work in a host running in the
// "C" locale. Text that is not valid UTF-8 (or not a valid code point) raises
// std::filesystem::filesystem_error "Cannot convert character sequence".
std::string wideToUtf8(const std::wstring& wide);
std::wstring utf8ToWide(const std::string& narrow);

inline std::filesystem::path pathFromWide(const std::wstring& wide) {
    return std::filesystem::path(wideToUtf8(wide));
}
inline std::wstring pathToWide(const std::filesystem::path& path) { return utf8ToWide(path.native()); }

}  // namespace TOLVA::COMMON
