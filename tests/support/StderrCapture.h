#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tolva_test {

// Sends file descriptor 2 into a temporary file for the guard's lifetime; text()
// returns what was written so far. Captures writes of every thread.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        FILE* f = std::fopen(file_.c_str(), "wb");
        if (saved_ < 0 || f == nullptr) {
            throw std::runtime_error("cannot capture standard error");
        }
        ::dup2(::fileno(f), STDERR_FILENO);
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const {
        std::fflush(stderr);
        return readFile(file_);
    }

    // The captured text split into lines (without their line ends).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string all = text();
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    TempDir dir_;
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace tolva_test
