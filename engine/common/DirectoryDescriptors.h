#pragma once

#include <filesystem>

#include "common/FileDescriptor.h"

namespace TOLVA::COMMON {

// The engine's own directories (the working directory "QIM" and its "logs") are made
// and entered through directory descriptors, never through a symbolic link: a link
// planted in their place, pointing anywhere, is refused rather than followed. They
// are made with mode 0755 before the umask. Each function returns a descriptor usable
// as the directory argument of the *at calls, or a negative one with errno set
// (ENOTDIR when a link or another file stands in the directory's place).

// Opens `path` as a directory; the last component must not be a link (the
// components before it are the host's path and are followed).
FileDescriptor openDirectoryNoFollow(const std::filesystem::path& path);

// Opens the directory `name` inside the directory `parent`, making it when missing.
FileDescriptor makeOrOpenDirectoryAt(int parent, const char* name);

// The "logs" directory inside the working directory `workingDirectory`, made when
// missing.
FileDescriptor openLogsDirectory(const std::filesystem::path& workingDirectory);

}  // namespace TOLVA::COMMON
