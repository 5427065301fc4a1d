/*
 * Validates the quality and channel settings, then forwards the conversion calls to an
 * implementation obtained from ResamplerInterface::getInstance and owned by the object. The sample
 * format helpers are static and need no converter.
 */
#include "dsp/Resampler.h"

#include "common/QimException.h"

namespace TOLVA::DSP {

using COMMON::QimException;

Resampler::Quality Resampler::getQuality(Quality quality) {
    // Comparing as unsigned lets one test cover the whole range, including values cast from
    // negative numbers.
    if (static_cast<unsigned>(quality) > Quality::VeryHigh) {
        throw QimException("Invalid resampler quality selected", "tolva_dsp_resampler", 27, "getQuality");
    }
    return quality;
}

int Resampler::getChannels(Channels channels) {
    switch (channels) {
        case Mono:
            return 1;
        case Stereo:
            return 2;
    }
    // Reached only by a value cast to Channels that names no enumerator.
    throw QimException("Invalid resampler channel selected", "tolva_dsp_resampler", 44, "getChannels");
}

Resampler::Resampler(size_t inRate, size_t outRate, Channels channels, Quality quality) {
    const Quality checked = getQuality(quality);
    const int count = getChannels(channels);
    implementation = ResamplerInterface::getInstance(inRate, outRate, count, checked);
}

bool Resampler::enabledResample() const { return implementation->enabledResample(); }

bool Resampler::reset() { return implementation->reset(); }

int Resampler::resample(const std::vector<float>& in, std::vector<float>& out) {
    return implementation->resample(in, out);
}

// In ResamplerLibresample this overload adds no leading zeros and keeps no surplus between calls;
// the result counts the samples written to out, from 0 up to outCapacity.
int Resampler::resample(const float* in, size_t inLength, float* out, size_t outCapacity) {
    return implementation->resample(in, inLength, out, outCapacity);
}

void Resampler::shortToFloat(const std::vector<short>& in, std::vector<float>& out) {
    ResamplerInterface::shortToFloat(in, out);
}

void Resampler::floatToShort(const std::vector<float>& in, std::vector<short>& out) {
    ResamplerInterface::floatToShort(in, out);
}

}  // namespace TOLVA::DSP
