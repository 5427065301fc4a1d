#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/StringFormatting.h"

namespace TOLVA::COMMON {

// The engine's log switch: messages that pass the level filter are formatted and
// handed to a sink installed by the embedding code. It has no output of its own.
class Logger {
public:
    enum class Level : int32_t {
        Trace = 0,
        Debug = 1,
        Info = 2,     // minimum level of a new logger
        Warning = 3,
        Error = 4,    // level of every message the engine logs
        Critical = 5,
        Off = 6,      // never passes; as minimum level it silences everything
    };
    using Callback = std::function<void(const std::string& text, Level level)>;

    static Logger& getInstance();

    void setCallback(Callback cb);
    void setLogLevel(Level l);
    bool isLogEnabledForLevel(Level l) const;

    template <typename Format, typename... Args>
    void log(Level l, const Format& format, const Args&... args) {
        std::lock_guard<std::mutex> lock(mutex);
        if (callback && passes(l)) {
            callback(StringFormatting::formatString(std::string(format), args...), l);
        }
    }

    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    bool passes(Level l) const { return l >= level && l != Level::Off; }

    Callback callback;
    Level level = Level::Info;
    mutable std::mutex mutex;
};

}  // namespace TOLVA::COMMON
