/*
 * Names the deep-filter engine's type and forwards the building of the main cleaner's stages to
 * the builder that works on float vectors. It holds no state.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "audio/frame_processors/nc/NCManipulators.h"
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"

namespace TOLVA::Audio::NoiseCancellation {

// The product's engines: the main cleaner chain and the deep-filter engine.
struct NcEngines {
    using DeepFilter = DfProcessor;
    using NetworkConfig = std::shared_ptr<INFER::ExecutableNetworkConfiguration>;

    template <typename In>
    static std::pair<Manipulators::NcFrameStage<In>, Manipulators::CleanerStatsStage> getNCManipulators(
        const Manipulators::Params& params, const NCConfiguration& config, NetworkConfig nc, NetworkConfig vad,
        NetworkConfig csd) {
        // Only the stream frame type In varies. The network pointers are moved through unchecked,
        // so a classifier left null by the configuration loader arrives as null.
        return Manipulators::NCManipulators<std::vector<float>>::getNCManipulators<In>(params, config, std::move(nc),
                                                                                      std::move(vad), std::move(csd));
    }
};

}  // namespace TOLVA::Audio::NoiseCancellation
