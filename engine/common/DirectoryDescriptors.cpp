/*
 * Opens and creates directories relative to an already open parent descriptor, so each step acts
 * on the directory actually entered rather than on a path looked up again.
 */
#include "common/DirectoryDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace TOLVA::COMMON {

namespace {

// O_PATH: entering a directory needs search permission only, as a path would.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kDirectoryMode = 0755;

}  // namespace

FileDescriptor openDirectoryNoFollow(const std::filesystem::path& path) {
    return FileDescriptor(::open(path.c_str(), kDirectoryFlags));
}

FileDescriptor makeOrOpenDirectoryAt(int parent, const char* name) {
    // EEXIST is no failure yet, as it doesn't tell what holds the name; the open below settles
    // that, failing with ENOTDIR for a plain file.
    if (::mkdirat(parent, name, kDirectoryMode) != 0 && errno != EEXIST) return FileDescriptor(-1);
    return FileDescriptor(::openat(parent, name, kDirectoryFlags));
}

FileDescriptor openLogsDirectory(const std::filesystem::path& workingDirectory) {
    const FileDescriptor working = openDirectoryNoFollow(workingDirectory);
    if (working.get() < 0) return FileDescriptor(-1);
    return makeOrOpenDirectoryAt(working.get(), "logs");
}

}  // namespace TOLVA::COMMON
