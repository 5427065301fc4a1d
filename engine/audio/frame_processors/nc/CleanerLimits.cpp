#include "audio/frame_processors/nc/CleanerLimits.h"

#include <cstdint>
#include <string>

#include "audio/FrameArithmetic.h"
#include "audio/ModelGeometry.h"
#include "audio/ModelLimits.h"
#include "audio/SessionGeometry.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "dsp/ResamplerInterface.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

[[noreturn]] void refuse(const std::string& reason) { refuseModel(kNoiseCancellationModel, reason); }

std::string text(int64_t value) { return std::to_string(value); }

// A classifier hop must span the time of ours, or its buffer runs dry or overflows.
void requireSamePace(const char* what, const ClassifierConfig& block, int64_t step, int64_t rate) {
    requireHop(kNoiseCancellationModel, what, block.step);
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
    requireWorkingRate(kNoiseCancellationModel, "workingSampleRate", int64_t{c.workingSampleRate});
    if (c.vadEnabled) {
        requireWorkingRate(kNoiseCancellationModel, "the VAD classifier's workingSampleRate",
                           int64_t{c.vadConfig.workingSampleRate});
    }
    if (c.csdEnabled) {
        requireWorkingRate(kNoiseCancellationModel, "the CSD classifier's workingSampleRate",
                           int64_t{c.csdConfig.workingSampleRate});
    }
}

const NCConfiguration& validatedCleanerConfiguration(const Params& params, const NCConfiguration& c) {
    const int64_t step = c.step;
    requireHop(kNoiseCancellationModel, "step", step);
    const uint64_t n = params.workingSamples;
    requireAnalysisFrame(kNoiseCancellationModel, n, step);
    if (params.workingDurationMs == 0) {
        refuse("the working frame duration is 0.");
    }
    requireEvenAnalysisFrame(kNoiseCancellationModel, n, params.workingDurationMs, params.workingRate);
    // The output a frame reads must hold both hops that overlap each of its samples.
    const uint64_t required = Audio::Manipulators::minimumAcceptedDelay(params.workingSamplesPerInput,
                                                                        static_cast<uint64_t>(step), n);
    if (params.delay < required) {
        refuse(Audio::Manipulators::incompleteOutputReason(params.workingDurationMs, params.inputDurationMs,
                                                           params.delay, required));
    }
    if (const auto fault = geometryFault({.streamRate = params.inputRate,
                                          .streamDurationMs = params.inputDurationMs,
                                          .streamSamples = params.inputSamples,
                                          .outputSamples = params.outputSamples,
                                          .workingRate = params.workingRate,
                                          .workingDurationMs = params.workingDurationMs,
                                          .workingSamplesPerInput = params.workingSamplesPerInput,
                                          .step = static_cast<size_t>(step),
                                          .delay = params.delay,
                                          .tail = 0})) {
        refuse(*fault);
    }
    const RescaleRange& range = c.rescaleRange;
    requireBand(kNoiseCancellationModel, range.filterRangeStart, range.filterRangeEnd, n);
    // The mask is built with coefficientNumber bins and applied to the N/2+1 of the spectrum.
    if (static_cast<uint64_t>(static_cast<int64_t>(range.coefficientNumber)) != n / 2 + 1) {
        refuse("coefficientNumber " + text(range.coefficientNumber) + " is not the " + std::to_string(n / 2 + 1) +
               " bins of the spectrum.");
    }
    const uint64_t bins = bandBins(c);
    requireCompression(kNoiseCancellationModel, c.compressRate, bins);
    requireFrameCount(kNoiseCancellationModel, c.frameCount, bins);
    requireFeatures(kNoiseCancellationModel, networkInputSize(c), range.filterRangeStart, range.filterRangeEnd);
    // weight_MU gives each feature its mean and the skipped hop's mask its gains;
    // weight_SD repeats over the features (one deviation may serve them all).
    const uint64_t features = featuresPerHop(c);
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
