#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/ResamplerInterface.h"

namespace TOLVA::DSP {

// Sample-rate conversion of a mono float stream with one fixed factor. Only the ratio
// of the two rates matters, so frame lengths may stand in for the rates.
class Resampler {
public:
    enum Channels : unsigned { Mono = 0, Stereo = 1 };
    using Quality = ResamplerInterface::Quality;

    Resampler(size_t inRate, size_t outRate, Channels channels, Quality quality);

    bool enabledResample() const;
    bool reset();
    int resample(const std::vector<float>& in, std::vector<float>& out);
    int resample(const float* in, size_t inLength, float* out, size_t outCapacity);

    static void shortToFloat(const std::vector<short>& in, std::vector<float>& out);
    static void floatToShort(const std::vector<float>& in, std::vector<short>& out);

private:
    static Quality getQuality(Quality quality);
    static int getChannels(Channels channels);

    std::unique_ptr<ResamplerInterface> implementation;
};

}  // namespace TOLVA::DSP
