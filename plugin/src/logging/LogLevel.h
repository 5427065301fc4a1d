#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plugin {

// Levels of the log writer, most severe first. A filter lets a record through when
// its level is at most the filter's level.
enum class LogLevel : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A filter's level: Off lets nothing through.
enum class LevelFilter : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline bool level_passes(LogLevel level, LevelFilter filter) {
    return static_cast<uint8_t>(level) <= static_cast<uint8_t>(filter);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(LogLevel level);

// Case-insensitive "off", "error", "warn", "info", "debug", "trace".
std::optional<LevelFilter> parse_level_filter(std::string_view text);

// The one target under which the plugin layer writes its records.
inline constexpr std::string_view LOG_TARGET = "quenrix-nc";

// The target of ONNX Runtime's own warnings and errors.
inline constexpr std::string_view RUNTIME_LOG_TARGET = "onnxruntime";

}  // namespace plugin
