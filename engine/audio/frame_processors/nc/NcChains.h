#pragma once

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/AudioChains.h"
#include "audio/Manipulator.h"
#include "audio/frame_processors/nc/NcParams.h"
#include "audio/frame_processors/nc/NvStats.h"
#include "sdk/NoiseCancellationTypes.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

using FrameValue = PerFrameConfigurationSupplier::value_type;

// The three stages that share one cleaner: the cleaner itself (working-rate frame
// to cleaned frame), the per-frame value it obeys (stored, answers true), and its
// current statistics (argument ignored).
using CleanerStage = ManipulatorChain<std::vector<float>, std::vector<float>>;
using CleanerValueStage = ManipulatorChain<bool, FrameValue>;
// The statistics stage yields the cleaner's current record itself, not a copy of it.
using CleanerStatsStage = ManipulatorChain<const NvStats::Stats*, int>;
using CleanerStages = std::tuple<CleanerStage, CleanerValueStage, CleanerStatsStage>;

// A stream frame and its per-frame value in, the cleaned stream frame out.
template <typename In>
using NcFrameStage = ManipulatorChain<In, In, FrameValue>;

// Wraps the cleaner's stages into the processor's two stages: the frame stage
// (value to the cleaner, then prepare, clean and finalize) and the statistics stage.
template <typename In>
std::pair<NcFrameStage<In>, CleanerStatsStage> composeNCManipulators(const Params& params, const CleanerStages& cleaner) {
    using Work = std::vector<float>;
    // Named references, not a structured binding: the lambdas below capture
    // valueStage, which clang 14 refuses for a binding.
    const CleanerStage& clean = std::get<0>(cleaner);
    const CleanerValueStage& valueStage = std::get<1>(cleaner);
    const CleanerStatsStage& statsStage = std::get<2>(cleaner);
    const auto store = std::make_shared<Audio::Manipulators::FrameStore>();
    // The cleaner keeps what it is given (buffers, smoothed mask, energy gates, the
    // network's state): no sample that is not finite may reach it.
    auto prepare = Audio::Manipulators::getAudioPrepareManipulator<In, Work, Audio::Manipulators::NonFinite::Replace>(
        params.inputSamples, params.workingSamplesPerInput, store);
    // The cleaned frame leaves the engine finite, or the frame fails.
    auto finalize = Audio::Manipulators::getAudioFinalizeManipulator<In, Work, Audio::Manipulators::NonFinite::Fail>(
        params.workingSamplesPerInput, params.outputSamples, store);
    auto chain = prepare.then(clean).then(finalize);

    // The value reaches the cleaner before the frame does, so it applies to this frame.
    auto byValue = [valueStage, chain](In frame, FrameValue value) -> std::optional<In> {
        valueStage.call(value);
        return chain.call(std::move(frame));
    };
    auto byReference = [valueStage, chain](const In& frame, const FrameValue& value) -> std::optional<In> {
        valueStage.call(value);
        return chain.call(frame);
    };
    using Stage = NcFrameStage<In>;
    return {Stage(typename Stage::FirstFunction(std::move(byValue)), typename Stage::SecondFunction(std::move(byReference))),
            statsStage};
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
