#include "audio/frame_processors/nc/CleanerLimits.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "audio/FrameArithmetic.h"
#include "audio/ModelLimits.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "common/QimException.h"
#include "dsp/ResamplerInterface.h"
#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    throw COMMON::QimInvalidConfigurationException("MainCleaner::MainCleaner: Invalid configuration: " + reason);
}

std::string text(int64_t value) { return std::to_string(value); }

void requireSupportedRate(const char* what, int32_t rate) {
    if (!isSupportedSamplingRate(rate)) {
        refuse(std::string(what) + " " + text(rate) + " Hz is not a supported rate.");
    }
}

void requireHop(const char* what, int64_t step) {
    if (step < 1 || static_cast<uint64_t>(step) > kMaxModelFrameLength) {
        refuse(std::string(what) + " " + text(step) + " is out of range [1, " + text(kMaxModelFrameLength) + "].");
    }
}

// A classifier hop must span the time of ours, or its buffer runs dry or overflows.
void requireSamePace(const char* what, const ClassifierConfig& block, int64_t step, int64_t rate) {
    requireHop(what, block.step);
    if (block.workingSampleRate < 1 || block.step * rate != step * block.workingSampleRate) {
        refuse(std::string(what) + " " + text(block.step) + " at " + text(block.workingSampleRate) +
               " Hz does not span the hop of " + text(step) + " samples at " + text(rate) + " Hz.");
    }
}

// Samples of n working-rate samples once converted to the classifier's rate.
uint64_t atClassifierRate(uint64_t n, int64_t rate, const ClassifierConfig& block) {
    if (rate == block.workingSampleRate) {
        return n;
    }
    return DSP::ResamplerInterface::frameLength(n, static_cast<size_t>(rate),
                                                static_cast<size_t>(block.workingSampleRate));
}

}  // namespace

void validateCleanerRates(const NCConfiguration& c) {
    requireSupportedRate("workingSampleRate", c.workingSampleRate);
    if (c.vadEnabled) {
        requireSupportedRate("the VAD classifier's workingSampleRate", c.vadConfig.workingSampleRate);
    }
    if (c.csdEnabled) {
        requireSupportedRate("the CSD classifier's workingSampleRate", c.csdConfig.workingSampleRate);
    }
}

const NCConfiguration& validatedCleanerConfiguration(const Params& params, const NCConfiguration& c) {
    const int64_t step = c.step;
    requireHop("step", step);
    const uint64_t n = params.workingSamples;
    if (n < 1 || n > kMaxModelFrameLength) {
        refuse("the analysis frame of " + std::to_string(n) + " samples is out of range [1, " +
               text(kMaxModelFrameLength) + "].");
    }
    // Each hop reads N samples of a 2 * step span and adds N values onto as many.
    if (n > 2 * static_cast<uint64_t>(step)) {
        refuse("the analysis frame of " + std::to_string(n) + " samples does not fit two hops of " +
               std::to_string(step) + ".");
    }
    if (params.workingDurationMs == 0) {
        refuse("the working frame duration is 0.");
    }
    // The output a frame reads must hold both hops that overlap each of its samples.
    const uint64_t required = Audio::Manipulators::minimumCompleteDelay(params.workingSamplesPerInput, static_cast<uint64_t>(step));
    if (params.delay < required) {
        refuse(Audio::Manipulators::incompleteOutputReason(params.workingDurationMs, params.inputDurationMs, params.delay, required));
    }
    const int64_t frameCount = c.frameCount;
    if (frameCount < 1 || frameCount > kMaxModelFrameCount) {
        refuse("frameCount " + text(frameCount) + " is out of range [1, " + text(kMaxModelFrameCount) + "].");
    }
    const RescaleRange& range = c.rescaleRange;
    if (range.filterRangeStart > range.filterRangeEnd || range.filterRangeEnd > n / 2 + 1) {
        refuse("the band [" + std::to_string(range.filterRangeStart) + ", " + std::to_string(range.filterRangeEnd) +
               ") lies outside the spectrum.");
    }
    // The mask is built with coefficientNumber bins and applied to the N/2+1 of the spectrum.
    if (static_cast<uint64_t>(static_cast<int64_t>(range.coefficientNumber)) != n / 2 + 1) {
        refuse("coefficientNumber " + text(range.coefficientNumber) + " is not the " + std::to_string(n / 2 + 1) +
               " bins of the spectrum.");
    }
    if (c.compressRate < 0 || c.compressRate > 62) {
        refuse("compressRate " + std::to_string(c.compressRate) + " is out of range.");
    }
    const uint64_t bins = bandBins(c);
    if (c.compressRate > 0 && bins % (uint64_t{1} << (c.compressRate + 1)) != 0) {
        refuse("the band does not divide into compressRate octaves.");
    }
    // The feature history holds frameCount + 1 hops of the band (five times over).
    if (static_cast<uint64_t>(frameCount + 1) * bins > kMaxModelHistoryLength) {
        refuse("the feature history of " + text(frameCount + 1) + " hops of " + std::to_string(bins) +
               " bins exceeds " + text(kMaxModelHistoryLength) + " entries.");
    }
    // weight_MU gives each feature its mean and the skipped hop's mask its gains;
    // weight_SD repeats over the features (one deviation may serve them all).
    const auto compress = static_cast<uint64_t>(c.compressRate);
    const uint64_t features = (bins * (compress + 2)) >> (compress + 1);
    if (c.normalizationParams.weight_MU.size() < features || c.normalizationParams.weight_SD.empty()) {
        refuse("the normalisation parameters (" + std::to_string(c.normalizationParams.weight_MU.size()) + " means, " +
               std::to_string(c.normalizationParams.weight_SD.size()) + " deviations) do not cover the " +
               std::to_string(features) + " features.");
    }
    const int64_t rate = static_cast<int64_t>(params.workingRate);
    if (c.vadEnabled) {
        requireSamePace("the VAD classifier's step", c.vadConfig, step, rate);
        // Each frame converted to the classifier's rate must feed as many of its hops
        // as the frame feeds ours.
        const uint64_t d = params.workingSamplesPerInput;
        const uint64_t converted = atClassifierRate(d, rate, c.vadConfig);
        if (converted * static_cast<uint64_t>(step) != static_cast<uint64_t>(c.vadConfig.step) * d) {
            refuse("frames of " + std::to_string(d) + " samples become " + std::to_string(converted) +
                   " at the VAD classifier's rate, which do not keep pace with its step of " +
                   text(c.vadConfig.step) + ".");
        }
    }
    if (c.csdEnabled) {
        requireSamePace("the CSD classifier's step", c.csdConfig, step, rate);
        // The removed signal of a hop, converted, is windowed by 2 x the CSD step.
        const uint64_t converted = atClassifierRate(n, rate, c.csdConfig);
        if (converted != 2 * static_cast<uint64_t>(c.csdConfig.step)) {
            refuse("the analysis frame of " + std::to_string(n) + " samples becomes " + std::to_string(converted) +
                   " at the CSD classifier's rate, not two of its steps of " + text(c.csdConfig.step) + ".");
        }
    }
    // Converted to an unsigned frame count that sizes the attenuator's history.
    const float runFrameCount = c.backgroundSpeakerFix.runFrameCount;
    if (!(runFrameCount >= 0.0f && runFrameCount <= static_cast<float>(kMaxModelHistoryLength))) {
        refuse("backgroundSpeakerFix runFrameCount is out of range [0, " + text(kMaxModelHistoryLength) + "].");
    }
    return c;
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
