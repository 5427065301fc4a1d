#include "audio/AudioStages.h"

#include <algorithm>

#include "dsp/Resampler.h"
#include "dsp/SampleConversion.h"

namespace TOLVA::Audio::Manipulators {

FloatFrame toFloatFrame(const Int16Frame& in) {
    FloatFrame out(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](int16_t s) { return static_cast<float>(s); });
    return out;
}

Int16Frame toInt16FrameTruncated(const FloatFrame& in) {
    Int16Frame out(in.size());
    std::transform(in.begin(), in.end(), out.begin(), DSP::truncateToInt16);
    return out;
}

void scaleInPlace(FloatFrame& frame, float factor) {
    for (float& sample : frame) {
        sample *= factor;
    }
}

void clampInPlace(FloatFrame& frame, float lower, float upper) {
    for (float& sample : frame) {
        // Written so that NaN fails both tests and stays as it is.
        sample = sample < lower ? lower : (upper < sample ? upper : sample);
    }
}

ResamplerStage::ResamplerStage(size_t inputSamples, size_t outputSamples) {
    if (inputSamples != outputSamples) {
        resampler = std::make_shared<DSP::Resampler>(inputSamples, outputSamples, DSP::Resampler::Mono,
                                                     DSP::Resampler::Quality::Medium);
    }
}

std::optional<FloatFrame> ResamplerStage::operator()(FloatFrame&& in) const {
    if (!resampler || in.empty()) {
        return std::move(in);
    }
    return (*this)(static_cast<const FloatFrame&>(in));
}

std::optional<FloatFrame> ResamplerStage::operator()(const FloatFrame& in) const {
    if (!resampler || in.empty()) {
        return in;
    }
    FloatFrame out;
    if (resampler->resample(in, out) <= 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace TOLVA::Audio::Manipulators
