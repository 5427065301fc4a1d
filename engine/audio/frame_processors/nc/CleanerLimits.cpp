#include "audio/frame_processors/nc/CleanerLimits.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/QimException.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

[[noreturn]] void refuse(const std::string& reason) {
    throw COMMON::QimInvalidConfigurationException("MainCleaner::MainCleaner: Invalid configuration: " + reason);
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

}  // namespace

const NCConfiguration& validatedCleanerConfiguration(const Params& params, const NCConfiguration& c) {
    const int64_t step = c.step;
    // The sample buffers hold 10 * step + 1 values, computed in 32 bits.
    if (step < 1 || step > (kInt32Max - 1) / 10) {
        refuse("step " + std::to_string(step) + " is out of range.");
    }
    const uint64_t n = params.workingSamples;
    // Each hop reads N samples of a 2 * step span and adds N values onto as many.
    if (n < 1 || n > 2 * static_cast<uint64_t>(step)) {
        refuse("the analysis frame of " + std::to_string(n) + " samples does not fit two hops of " +
               std::to_string(step) + ".");
    }
    if (params.workingDurationMs == 0) {
        refuse("the working frame duration is 0.");
    }
    const int64_t frameCount = c.frameCount;
    // The feature history holds 5 * frameCount + 5 hops, computed in 32 bits.
    if (frameCount < 1 || frameCount > (kInt32Max - 5) / 5) {
        refuse("frameCount " + std::to_string(frameCount) + " is out of range.");
    }
    const RescaleRange& range = c.rescaleRange;
    if (range.filterRangeStart > range.filterRangeEnd || range.filterRangeEnd > n / 2 + 1) {
        refuse("the band [" + std::to_string(range.filterRangeStart) + ", " + std::to_string(range.filterRangeEnd) +
               ") lies outside the spectrum.");
    }
    if (c.compressRate < 0 || c.compressRate > 62) {
        refuse("compressRate " + std::to_string(c.compressRate) + " is out of range.");
    }
    const uint64_t bins = range.filterRangeEnd - range.filterRangeStart;
    if (c.compressRate > 0 && bins % (uint64_t{1} << (c.compressRate + 1)) != 0) {
        refuse("the band does not divide into compressRate octaves.");
    }
    if (c.normalizationParams.weight_MU.empty() || c.normalizationParams.weight_SD.empty()) {
        refuse("the normalisation parameters are empty.");
    }
    // The classifiers' hop buffers and CSD window are sized from their steps.
    for (const auto* block : {c.vadEnabled ? &c.vadConfig : nullptr, c.csdEnabled ? &c.csdConfig : nullptr}) {
        if (block != nullptr && (block->step < 1 || block->step > (kInt32Max - 1) / 10)) {
            refuse("a classifier step of " + std::to_string(block->step) + " is out of range.");
        }
    }
    // Converted to an unsigned frame count; NaN, negative or huge values have none.
    const float runFrameCount = c.backgroundSpeakerFix.runFrameCount;
    if (!(runFrameCount >= 0.0f && runFrameCount < 9.2e18f)) {
        refuse("backgroundSpeakerFix runFrameCount is out of range.");
    }
    return c;
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
