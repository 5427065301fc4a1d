/*
 * Writes filtered log lines to standard error from any thread. Initialisation reads the
 * environment once, builds the single logger and publishes it through an atomic pointer; the
 * logging calls load that pointer and do nothing while it is null. The filter and colour choice
 * are constant after construction, so they are read without a lock, and the mutex covers only the
 * output.
 */
#include "logging/Logging.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "common/NoDestructor.h"
#include "logging/LogFilter.h"

namespace plugin {
namespace {

constexpr const char* FILTER_VARIABLE = "QX_NC_LOG";
constexpr const char* STYLE_VARIABLE = "QX_NC_LOG_STYLE";

bool colour_wanted() {
    const char* style = std::getenv(STYLE_VARIABLE);
    const std::string_view value = style != nullptr ? style : "auto";
    if (value == "always") {
        return true;
    }
    if (value == "never") {
        return false;
    }
    // Reached for "auto", an unset variable and unknown values: colour is used only on a terminal,
    // so redirected output gets no escape sequences.
    return isatty(STDERR_FILENO) == 1;
}

std::string_view level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "\x1b[31m";
        case LogLevel::Warn: return "\x1b[33m";
        case LogLevel::Info: return "\x1b[32m";
        case LogLevel::Debug: return "\x1b[34m";
        case LogLevel::Trace: return "\x1b[36m";
    }
    return "";
}

void append_utc_now(std::string& out) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    char buf[32];
    if (gmtime_r(&now, &parts) != nullptr && std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts) > 0) {
        out += buf;
    } else {
        out += "0000-00-00T00:00:00Z";  // clock out of range
    }
}

// write may accept only part of the data, so the loop advances by the count returned. A call
// interrupted by a signal before writing is repeated; other errors drop the rest of the line.
void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere to report a failing standard error
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

class StderrLogger {
public:
    StderrLogger(LogFilter filter, bool colour) : filter_(std::move(filter)), colour_(colour) {}

    bool enabled(LogLevel level, std::string_view target) const { return filter_.enabled(level, target); }

    void write(LogLevel level, std::string_view target, std::string_view text) {
        std::string line;
        // Room for what surrounds the text: uncoloured, with the target "quenrix-nc", that is 41
        // characters. A longer line still works but may reallocate.
        line.reserve(text.size() + 64);
        line += colour_ ? "\x1b[2m[\x1b[0m" : "[";
        append_utc_now(line);
        line += ' ';
        std::string padded(level_name(level));
        // Pads INFO and WARN to the five characters of ERROR so the targets line up.
        padded.resize(std::max<std::size_t>(padded.size(), 5), ' ');
        if (colour_) {
            line += level_colour(level);
            line += padded;
            line += "\x1b[0m";
        } else {
            line += padded;
        }
        line += ' ';
        line += target;
        line += colour_ ? "\x1b[2m]\x1b[0m " : "] ";
        line += text;
        line += '\n';
        // One write per line, under the lock, so lines of several threads stay whole.
        std::lock_guard<std::mutex> lock(mutex_);
        write_all(STDERR_FILENO, line);
    }

private:
    const LogFilter filter_;
    const bool colour_;
    std::mutex mutex_;
};

std::once_flag install_once;
// Null until init_logging has finished building the logger.
std::atomic<StderrLogger*> installed{nullptr};

}  // namespace

void init_logging() {
    std::call_once(install_once, [] {
        // The view on the environment string is used only while parsing; the filter keeps its own
        // copies.
        const char* spec = std::getenv(FILTER_VARIABLE);
        // Never destroyed: the report thread and host threads may log during exit.
        static TOLVA::COMMON::NoDestructor<StderrLogger> logger(
            LogFilter::parse(spec != nullptr ? std::optional<std::string_view>(spec) : std::nullopt),
            colour_wanted());
        // Release pairs with the acquire loads below: a thread that sees the pointer also sees the
        // fully built logger.
        installed.store(&logger.get(), std::memory_order_release);
    });
}

bool log_enabled(LogLevel level, std::string_view target) {
    const StderrLogger* logger = installed.load(std::memory_order_acquire);
    return logger != nullptr && logger->enabled(level, target);
}

void log_line(LogLevel level, std::string_view target, std::string_view text) {
    StderrLogger* logger = installed.load(std::memory_order_acquire);
    // The filter is tested here as well, so callers need not call log_enabled first.
    if (logger != nullptr && logger->enabled(level, target)) {
        logger->write(level, target, text);
    }
}

}  // namespace plugin
