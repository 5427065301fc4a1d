#pragma once

#include <cstdint>

namespace TOLVA::Audio {

// Each enumerator's value is the duration in milliseconds.
enum class FrameDuration : int32_t {
    Ms10 = 10,
    Ms15 = 15,
    Ms20 = 20,
    Ms30 = 30,
    Ms32 = 32,
    Ms40 = 40,
};

// Each enumerator's value is the rate in hertz.
enum class SamplingRate : int32_t {
    Hz8000 = 8000,
    Hz12000 = 12000,
    Hz16000 = 16000,
    Hz24000 = 24000,
    Hz32000 = 32000,
    Hz44100 = 44100,
    Hz48000 = 48000,
    Hz88200 = 88200,
    Hz96000 = 96000,
};

// Whether hz is the value of one of the rates above.
constexpr bool isSupportedSamplingRate(int64_t hz) {
    constexpr int64_t kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
    for (const int64_t rate : kRates) {
        if (hz == rate) {
            return true;
        }
    }
    return false;
}

// The format of one stream; duration first.
struct StreamDescriptor {
    FrameDuration frameDuration;
    SamplingRate samplingRate;
};

// Throws QimException when the duration (checked first) or the rate is not one the
// registry accepts.
void validateStreamDescriptor(const StreamDescriptor& descriptor);

// Samples in one frame of the descriptor (rate x duration / 1000, truncated).
inline int64_t samplesPerFrame(const StreamDescriptor& descriptor) {
    return static_cast<int64_t>(descriptor.samplingRate) * static_cast<int64_t>(descriptor.frameDuration) / 1000;
}

}  // namespace TOLVA::Audio
