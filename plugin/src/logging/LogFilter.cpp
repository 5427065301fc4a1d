/*
 * Parses the textual log filter and answers whether a record passes it. Parsing collects target
 * rules in the order written and settles the default level at the end; a lookup then picks one
 * rule by the target's prefix, or falls back to that default. A parsed filter owns copies of its
 * target names, so the text may go away afterwards.
 */
#include "logging/LogFilter.h"

#include <algorithm>
#include <cctype>

namespace plugin {
namespace {

std::string_view trim(std::string_view s) {
    // The cast matters because isspace is undefined for negative char values.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "ERROR";
}

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    static constexpr std::pair<std::string_view, LevelFilter> names[] = {
        {"off", LevelFilter::Off},     {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info},   {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
    };
    for (const auto& [name, filter] : names) {
        // The sizes are compared first because std::equal reads as many characters of text as name
        // has.
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            return filter;
        }
    }
    return std::nullopt;
}

LogFilter LogFilter::parse(std::optional<std::string_view> spec) {
    LogFilter filter;
    if (!spec) {
        return filter;
    }
    // Held back until the loop ends, because the default also depends on whether targets were
    // named. A later bare level replaces an earlier one: "info,debug" leaves Debug.
    std::optional<LevelFilter> bare;
    std::string_view rest = *spec;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = trim(rest.substr(0, comma));
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level_filter(part)) {
                    bare = level;
                } else {
                    // A word that is no level counts as a target with everything enabled, so a
                    // misspelt level such as "inof" becomes a target name.
                    filter.targets_.emplace_back(std::string(part), LevelFilter::Trace);
                }
            } else {
                const std::string_view name = trim(part.substr(0, eq));
                const auto level = parse_level_filter(trim(part.substr(eq + 1)));
                // "=info", "a=loud" and "a=b=info" are dropped here without affecting the other
                // directives.
                if (!name.empty() && level && part.find('=', eq + 1) == std::string_view::npos) {
                    filter.targets_.emplace_back(std::string(name), *level);
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (bare) {
        filter.default_level_ = *bare;
    } else if (!filter.targets_.empty()) {
        // Only the named targets were asked for.
        filter.default_level_ = LevelFilter::Off;
    }
    return filter;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
    const std::pair<std::string, LevelFilter>* best = nullptr;
    for (const auto& entry : targets_) {
        // For target "quenrix-nc", the rules "quenrix=error,quenrix-nc=debug" both match and the
        // longer one gives Debug. The >= lets the later of two equal names win.
        if (target.starts_with(entry.first) && (best == nullptr || entry.first.size() >= best->first.size())) {
            best = &entry;
        }
    }
    return level_passes(level, best != nullptr ? best->second : default_level_);
}

}  // namespace plugin
