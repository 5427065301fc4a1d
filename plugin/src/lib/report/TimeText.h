#pragma once

#include <cstdint>
#include <string>

namespace plugin {

// The time text of a usage report: UTC, "YYYY-MM-DDTHH:MM:SS.ffffffZ", 27 characters,
// microseconds truncated from the nanoseconds. Times before 1970 or after the year
// 9999 are clamped to the first or last time the text can hold.
std::string format_time_text(std::int64_t seconds_since_epoch, std::uint32_t nanoseconds);

// The current time as a time text.
std::string time_str();

}  // namespace plugin
