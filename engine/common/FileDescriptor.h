#pragma once

#include <unistd.h>

#include <cerrno>

namespace TOLVA::COMMON {

// Owns a POSIX file descriptor (negative: none) and closes it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // Keeps errno: a caller may still be reading the failure that made it give up.
    ~FileDescriptor() {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes the descriptor held and takes fd.
    void reset(int fd) {
        FileDescriptor old(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace TOLVA::COMMON
