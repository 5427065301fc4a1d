#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/LogLevel.h"

namespace plugin {

// The writer's filter, read from `QX_NC_LOG`: comma-separated directives, each a
// level ("info", "off", ...), a target ("quenrix-nc": everything of it) or
// "target=level". A directive names every target that begins with its name; the
// longest matching name decides, then the bare level. Unreadable directives are
// skipped. Without any directive only errors pass.
class LogFilter {
public:
    static LogFilter parse(std::optional<std::string_view> spec);

    bool enabled(LogLevel level, std::string_view target) const;

private:
    LevelFilter default_level_ = LevelFilter::Error;
    std::vector<std::pair<std::string, LevelFilter>> targets_;
};

}  // namespace plugin
