#include "common/DumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/FileDescriptor.h"
#include "common/Logger.h"

namespace TOLVA::COMMON {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A fresh file beside the target, created exclusively (so never through a link).
int createTemporary(int directory, const std::string& name, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(::getpid()), counter.fetch_add(1));
        temporary = name + suffix;
        const int fd =
            ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool writeDumpFile(const std::filesystem::path& workingDirectory, const std::string& name, const std::string& text) {
    const FileDescriptor working(::open(workingDirectory.c_str(), kDirectoryFlags));
    if (working.get() < 0) return false;
    if (::mkdirat(working.get(), "logs", 0777) != 0 && errno != EEXIST) {
        Logger::getInstance().log(Logger::Level::Error, "Failed to create dump directory: {}",
                                  std::string(std::strerror(errno)));
        return false;
    }
    const FileDescriptor logs(::openat(working.get(), "logs", kDirectoryFlags));
    if (logs.get() < 0) return false;

    // Written beside the target and renamed over it: a reader never sees two
    // reports interleaved, and a link planted under the target's name is replaced.
    std::string temporary;
    bool ok = false;
    {
        const FileDescriptor file(createTemporary(logs.get(), name, temporary));
        if (file.get() < 0) return false;
        ok = writeAll(file.get(), text);
    }
    if (ok && ::renameat(logs.get(), temporary.c_str(), logs.get(), name.c_str()) == 0) return true;
    ::unlinkat(logs.get(), temporary.c_str(), 0);
    return false;
}

}  // namespace TOLVA::COMMON
