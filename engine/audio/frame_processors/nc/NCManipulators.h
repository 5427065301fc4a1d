#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "audio/frame_processors/nc/NcChains.h"
#include "audio/frame_processors/nc/NcParams.h"
#include "inference/ExecutableNetworkConfiguration.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

template <typename Frame>
struct NCManipulators;

// Chain builders of the classic engine around one main cleaner.
template <>
struct NCManipulators<std::vector<float>> {
    using NetworkConfig = std::shared_ptr<INFER::ExecutableNetworkConfiguration>;

    // One main cleaner shared by its three stages (cleaner, per-frame value,
    // statistics). Loads the networks.
    static CleanerStages getMainCleanerManipulator(const Params& params, const NCConfiguration& config,
                                                   const NetworkConfig& nc, const NetworkConfig& vad,
                                                   const NetworkConfig& csd);

    // The processor's frame stage and statistics stage for stream frames of type In.
    template <typename In>
    static std::pair<NcFrameStage<In>, CleanerStatsStage> getNCManipulators(const Params& params,
                                                                           const NCConfiguration& config,
                                                                           NetworkConfig nc, NetworkConfig vad,
                                                                           NetworkConfig csd) {
        return composeNCManipulators<In>(params, getMainCleanerManipulator(params, config, nc, vad, csd));
    }
};

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
