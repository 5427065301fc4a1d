#pragma once

#include <cstdint>
#include <vector>

namespace TOLVA::Audio::RingtoneDetection {

// Peak-based skipping of loud frames.
struct SkipFrame {
    float threshold = 0.0f;  // peak level (16-bit scale) above which a frame is skipped
    bool skip = false;
};

// Read and carried with the configuration; detection does not use it.
struct EnergyThresholdCut {
    float cutRefEn = 0.0f;
    bool enable = false;
};

// The analysed band and the optional level rescaling of its spectrum.
struct RescaleRange {
    uint64_t filterRangeStart = 0;  // first spectrum bin of the band
    uint64_t filterRangeEnd = 0;    // one past the last bin
    int32_t coefficientNumber = 0;  // carried; no effect
    float en = 0.0f;                // energy a hop needs to enter the rescale's energy ring
    float ampl = 0.0f;              // target amplitude; the ring is seeded with ampl^2
    bool rescale = false;
};

// Means and standard deviations of the network input, applied cyclically.
struct NormalizationParams {
    std::vector<float> weight_MU;
    std::vector<float> weight_SD;
};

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
