#pragma once

// The per-frame suppression level as the cleaners' post-processing applies it.
namespace TOLVA::Audio::Manipulators {

// Levels (percent) from here on count as full suppression: the mask is used as it is.
// The single-precision constant, not 100, so that 100 itself leaves the mask bit-exact.
inline constexpr float kFullSuppression = 99.99999f;

// The level clamped to [0, 100]. Below 0 the blended mask would amplify the input, and
// at -infinity it turns NaN, which the mask kept for the next hop (or the deep
// filter's history) would carry into later frames. NaN counts as 100: the mask stays
// as it is.
inline float usableSuppressionLevel(float level) {
    if (level >= 0.0f) {
        return level <= 100.0f ? level : 100.0f;
    }
    return level < 0.0f ? 0.0f : 100.0f;
}

}  // namespace TOLVA::Audio::Manipulators
