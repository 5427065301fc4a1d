#pragma once

#include <cstdint>
#include <vector>

#include "audio/frame_processors/nc/NCConfiguration.h"

namespace TOLVA::Audio::RingtoneDetection {

// Peak-based skipping of loud frames.
struct SkipFrame {
    float threshold = 0.0f;  // peak level (16-bit scale) above which a frame is skipped
    bool skip = false;
};

// The band, rescaling and normalisation records are the noise-cancellation
// configuration's own, so that its classifier settings carry over unchanged.
using NoiseCancellation::EnergyThresholdCut;   // carried; detection does not use it
using NoiseCancellation::NormalizationParams;  // applied cyclically to the network input
using NoiseCancellation::RescaleRange;         // coefficientNumber is carried and has no effect

// A classifier's settings; field names are the keys of the configuration document.
struct RingtoneConfiguration {
    SkipFrame skipFrame;
    EnergyThresholdCut energyThresholdCut;
    RescaleRange rescaleRange;
    NormalizationParams normalizationParams;
    int32_t workingSampleRate = 0;     // Hz
    int32_t workingFrameDuration = 0;  // analysis frame, ms
    int32_t step = 0;                  // hop, working-rate samples
    int32_t compressRate = 0;          // octave compression depth of the band
    float lpsEps = 0.0f;               // added before the logarithm
    int32_t frameCount = 0;            // hops whose features form one network input
    int32_t windowFuncName = 0;        // 3: Vorbis window, any other value: Hann
};

// The window selector value that picks the Vorbis window.
inline constexpr int32_t kVorbisWindow = 3;

}  // namespace TOLVA::Audio::RingtoneDetection
