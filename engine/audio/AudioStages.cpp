/*
 * Converts stream frames to float and back, scales and clamps samples, and resamples frames
 * between two fixed lengths. Moved frames trade buffers with a shared store or a spare vector,
 * while borrowed ones yield new vectors. Those buffers and the resampler's history are shared
 * without a lock, so stage copies that share them must not run at the same time.
 */
#include "audio/AudioStages.h"

#include <algorithm>

#include "common/QimException.h"
#include "dsp/Resampler.h"
#include "dsp/SampleConversion.h"

namespace TOLVA::Audio::Manipulators {

FloatFrame toFloatFrame(const Int16Frame& in) {
    FloatFrame out(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](int16_t s) { return static_cast<float>(s); });
    return out;
}

Int16Frame toInt16FrameTruncated(const FloatFrame& in) {
    Int16Frame out;
    toInt16Truncated(in, out);
    return out;
}

void toInt16Truncated(const FloatFrame& in, Int16Frame& out) {
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), DSP::truncateToInt16);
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

void clampOrFailInPlace(FloatFrame& frame, float lower, float upper) {
    for (float& sample : frame) {
        // NaN makes the comparison false, so the negated test catches it along with both
        // infinities. Samples before the failing one are already clamped when this throws.
        if (!(std::fabs(sample) <= std::numeric_limits<float>::max())) {
            throw COMMON::QimFrameProcessingException("The cleaned frame holds a sample that is not finite");
        }
        sample = sample < lower ? lower : (upper < sample ? upper : sample);
    }
}

std::optional<FloatFrame> ToFloatStage::operator()(Int16Frame&& in) const {
    // Takes over the store's float buffer, whose old contents are overwritten; the int16 buffer
    // goes into the store only after the loop has read it.
    FloatFrame out = std::move(store->floats);
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), [](int16_t s) { return static_cast<float>(s); });
    store->int16s = std::move(in);
    return out;
}

std::optional<Int16Frame> ToInt16Stage::operator()(FloatFrame&& in) const {
    Int16Frame out = std::move(store->int16s);
    toInt16Truncated(in, out);
    store->floats = std::move(in);
    return out;
}

void scaleToFiniteInPlace(FloatFrame& frame, float factor, float lower, float upper) {
    for (float& sample : frame) {
        // The product is tested, not the input: 1e35 overflows and becomes upper, while 2.0 times
        // 32768 gives 65536, which stays for a later clamp.
        sample = finiteSample(sample * factor, lower, upper);
    }
}

void clampToFiniteInPlace(FloatFrame& frame, float lower, float upper) {
    for (float& sample : frame) {
        // Infinities are caught by the two bounds; only NaN differs from itself and becomes 0.
        sample = sample < lower ? lower : (upper < sample ? upper : (sample == sample ? sample : 0.0F));
    }
}

ResamplerStage::ResamplerStage(size_t inputSamples, size_t outputSamples) : spare(std::make_shared<FloatFrame>()) {
    if (inputSamples != outputSamples) {
        resampler = std::make_shared<DSP::Resampler>(inputSamples, outputSamples, DSP::Resampler::Mono,
                                                     DSP::Resampler::Quality::Medium);
    }
}

std::optional<FloatFrame> ResamplerStage::operator()(FloatFrame&& in) const {
    if (!resampler || in.empty()) {
        return std::move(in);
    }
    if (resampler->resample(in, *spare) <= 0) {
        return std::nullopt;
    }
    in.swap(*spare);  // the output leaves in the frame's place; its old buffer waits here
    return std::move(in);
}

std::optional<FloatFrame> ResamplerStage::operator()(const FloatFrame& in) const {
    if (!resampler || in.empty()) {
        return in;
    }
    // A borrowed frame cannot give up its buffer, so the output needs a new vector; the resampler
    // is the same one that moved frames use.
    FloatFrame out;
    if (resampler->resample(in, out) <= 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace TOLVA::Audio::Manipulators
