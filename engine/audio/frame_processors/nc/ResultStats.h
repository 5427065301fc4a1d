#pragma once

#include <cmath>
#include <cstdint>

#include "audio/frame_processors/nc/NvStats.h"
#include "sdk/NoiseCancellationTypes.h"

namespace TOLVA::Audio::NoiseCancellation {

namespace detail {

// Truncation toward zero to 32 bits; a value that is no number or lies outside the
// 32-bit range is clamped (NaN gives 0) instead of converting undefinedly.
inline int32_t truncateToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace detail

// 0 without a classifier (probability -1 or less, or not a number), 1 above 0.5,
// 2 otherwise.
inline int32_t csdVerdictOf(double probability) {
    if (probability > 0.5) return 1;
    if (probability > -1.0) return 2;
    return 0;
}

// Copies a statistics record into the statistics block of a frame's result.
template <typename T>
void fillResultHandlerStatsByNvStats(typename ResultHandlerWithStats<T>::value_type& result,
                                     const NvStats::Stats& stats) {
    using NvStats::NoiseVoiceStats;
    auto& block = result.stats;
    // The low eight bits of the truncated level, as the block's byte fields hold them.
    block.voiceLevel = static_cast<uint8_t>(static_cast<uint32_t>(detail::truncateToInt32(stats.voiceLevel)) & 0xFFu);
    block.noiseLevel = static_cast<uint8_t>(static_cast<uint32_t>(detail::truncateToInt32(stats.noiseLevel)) & 0xFFu);
    block.csdVerdict = csdVerdictOf(stats.csdProbability);
    block.talkTimeMs = stats.talkTimeMs;
    auto& times = stats.noiseIntensityTimeMs;
    // Every key is present (the record is built with all four), so at() finds each.
    block.noiseIntensityTimeMs = {times.at(NoiseVoiceStats::NoiseIntensity::Quiet),
                                  times.at(NoiseVoiceStats::NoiseIntensity::Low),
                                  times.at(NoiseVoiceStats::NoiseIntensity::Medium),
                                  times.at(NoiseVoiceStats::NoiseIntensity::High)};
    block.csdTimeMs = stats.csdTimeMs;
}

}  // namespace TOLVA::Audio::NoiseCancellation
