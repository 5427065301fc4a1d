#include "common/DumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/DirectoryDescriptors.h"
#include "common/FileDescriptor.h"
#include "common/Logger.h"

namespace TOLVA::COMMON {

namespace {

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
    const FileDescriptor logs = openLogsDirectory(workingDirectory);
    if (logs.get() < 0) {
        Logger::getInstance().log(Logger::Level::Error, "Failed to create dump directory: {}",
                                  std::error_code(errno, std::generic_category()).message());
        return false;
    }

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
