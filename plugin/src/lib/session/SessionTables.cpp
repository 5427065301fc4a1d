/*
 * Holds the fixed tables that decide which sample rates and model files a session may use.
 */
#include "lib/session/SessionTables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plugin {

bool is_accepted_rate(uint32_t rate) {
    static constexpr std::array<uint32_t, 8> rates{8000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::optional<uint8_t> model_kind_of(std::string_view model_path) {
    // The file would be opened by the text before the NUL, whatever its name.
    if (model_path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, uint8_t>, 3> suffixes{{
        {"noisefilter-a.tiv", 0},
        {"voicefilter-b.tiv", 1},
        {"voicefilter-c.tiv", 2},
    }};
    for (const auto& [suffix, kind] : suffixes) {
        // Only the end is compared, so a folder or a longer file name passes:
        // "/m/my-voicefilter-b.tiv" gives 1, while a different letter case gives no kind.
        if (model_path.ends_with(suffix)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace plugin
