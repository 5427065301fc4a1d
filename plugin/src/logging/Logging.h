#pragma once

#include <string_view>

#include "logging/LogLevel.h"

namespace plugin {

// Installs the standard-error log writer, once per process; later calls return at
// once, concurrent first calls wait for the one that installs it. The filter
// (`QX_NC_LOG`) and the style (`QX_NC_LOG_STYLE`: "auto", "always", "never") are
// read from the environment at that moment.
void init_logging();

// Whether a record of this level and target would be written. False before
// `init_logging`: records written then are dropped.
bool log_enabled(LogLevel level, std::string_view target = LOG_TARGET);

// Writes one line "[<UTC time> <LEVEL> <target>] <text>" to standard error when the
// filter lets it through. Lines of concurrent callers never interleave.
void log_line(LogLevel level, std::string_view target, std::string_view text);

}  // namespace plugin
