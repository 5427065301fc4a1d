#pragma once

#include <vector>

#include "dsp/ResamplerInterface.h"

namespace TOLVA::DSP {

// Mono conversion over libresample. The first frame fixes the latency: it is padded
// at the front with zeros for what libresample still holds back, and one produced
// sample is kept in reserve (the carry) so later frames always have enough samples.
class ResamplerLibresample final : public ResamplerInterface {
public:
    // `channels` is accepted for the interface; the conversion is always mono.
    ResamplerLibresample(size_t inRate, size_t outRate, int channels, Quality quality);
    ~ResamplerLibresample() override;
    ResamplerLibresample(const ResamplerLibresample&) = delete;
    ResamplerLibresample& operator=(const ResamplerLibresample&) = delete;

    bool enabledResample() const override;
    bool reset() override;
    int resample(const std::vector<float>& in, std::vector<float>& out) override;
    int resample(const float* in, size_t inLength, float* out, size_t outCapacity) override;
    int getQuality(Quality quality) override;

private:
    void open();
    // Moves work[from, from + count) to the front of the work buffer.
    void keepInWork(int from, int count);

    void* handle = nullptr;
    size_t inRate;
    size_t outRate;
    double factor;
    int qualityFlag;
    int margin = 1024;
    int carry = 0;
    bool firstCall = true;
    std::vector<float> work;
};

}  // namespace TOLVA::DSP
