#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plugin {

// Rates a session accepts, for input and output alike: 8000, 16000, 24000, 32000,
// 44100, 48000, 88200 and 96000 Hz.
bool is_accepted_rate(uint32_t rate);

// The model kind from the end of the model path, byte for byte:
// "noisefilter-a.tiv" 0, "voicefilter-b.tiv" 1, "voicefilter-c.tiv" 2. A path
// holding a NUL byte has no kind.
std::optional<uint8_t> model_kind_of(std::string_view model_path);

}  // namespace plugin
