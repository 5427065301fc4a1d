/*
 * Turns a count of seconds and nanoseconds into the fixed-width UTC text that marks the ends of a
 * report's time range. Reading the clock is kept apart from the formatting, which depends on its
 * arguments alone.
 */
#include "lib/report/TimeText.h"

#include <time.h>

#include <cstdio>

namespace plugin {

namespace {
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
}

std::string format_time_text(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0) {
        seconds = 0;
        nanoseconds = 0;
    } else if (seconds > kLastSecond || nanoseconds > 999999999u) {
        if (seconds > kLastSecond) {
            seconds = kLastSecond;
        }
        // An oversized nanosecond count inside the range keeps its second and ends in .999999.
        nanoseconds = 999999999u;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char text[96];
    // Integer division drops the remainder, so 1999 ns prints as .000001 and the fraction cannot
    // grow to a seventh digit.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<unsigned>(nanoseconds / 1000u));
    return text;
}

std::string time_str() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return format_time_text(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace plugin
