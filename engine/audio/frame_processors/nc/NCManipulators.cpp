/*
 * Ties one main cleaner to the three stages that the chain code works with. A per-frame value
 * enters through the value stage and is stored in the cleaner, a working frame then passes through
 * the cleaning stage, and the statistics stage reads the same object. Since the stages share
 * state, copies of them still act on one stream's history, and the value for a frame has to be
 * stored before that frame is cleaned.
 */
#include "audio/frame_processors/nc/NCManipulators.h"

#include <functional>
#include <optional>

#include "audio/frame_processors/nc/MainCleaner.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

CleanerStages NCManipulators<std::vector<float>>::getMainCleanerManipulator(const Params& params,
                                                                            const NCConfiguration& config,
                                                                            const NetworkConfig& nc,
                                                                            const NetworkConfig& vad,
                                                                            const NetworkConfig& csd) {
    using Clean = std::function<std::optional<std::vector<float>>(std::vector<float>)>;
    using Value = std::function<std::optional<bool>(FrameValue)>;
    using Stats = std::function<std::optional<const NvStats::Stats*>(int)>;
    // The cleaner lives as long as the last stage that holds it.
    const auto cleaner = std::make_shared<MainCleaner>(params, config, nc, vad, csd);
    // The cleaned frame leaves in the moved frame's own storage.
    CleanerStage clean(Clean([cleaner](std::vector<float> frame) -> std::optional<std::vector<float>> {
        cleaner->cleanNoise(frame);
        return frame;
    }));
    CleanerValueStage value(Value([cleaner](FrameValue v) -> std::optional<bool> {
        cleaner->setFrameValue(v);
        return true;
    }));
    // The pointer carries no ownership, so whoever reads through it keeps a stage, and with it the
    // cleaner, alive meanwhile.
    CleanerStatsStage stats(Stats([cleaner](int) -> std::optional<const NvStats::Stats*> {
        return &cleaner->getStatsCalculator().getStats();
    }));
    return {std::move(clean), std::move(value), std::move(stats)};
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
