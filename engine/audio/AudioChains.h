#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "audio/AudioStages.h"
#include "audio/Manipulator.h"

namespace TOLVA::Audio::Manipulators {

// Chain types are named aliases over the type-erased ManipulatorChain, so processors
// can keep them as members: stream frame to model-domain frame, and back.
template <typename StreamFrame>
using AudioPrepareChain = ManipulatorChain<FloatFrame, StreamFrame>;
template <typename StreamFrame>
using AudioFinalizeChain = ManipulatorChain<StreamFrame, FloatFrame>;

// Stream frame to model domain: (float streams) scale by 32768, or (int16 streams)
// convert exactly; then resample to the model's frame length and clamp to 16 bits.
// A prepare and a finalize chain given one store reuse each other's buffers. With
// NonFinite::Replace no sample that is not finite reaches the resampler's history or
// leaves the chain: the engines' input stages, whose state would keep it.
template <typename StreamFrame, typename WorkFrame, NonFinite nonFinite = NonFinite::Pass>
AudioPrepareChain<StreamFrame> getAudioPrepareManipulator(size_t streamFrameSamples, size_t modelFrameSamples,
                                                          std::shared_ptr<FrameStore> store = std::make_shared<FrameStore>()) {
    static_assert(std::is_same_v<WorkFrame, FloatFrame>);
    auto resample = getResamplerManipulator<WorkFrame>(streamFrameSamples, modelFrameSamples);
    auto clamp = getClamperManipulator<WorkFrame, nonFinite>(kClampLower, kClampUpper);
    auto upscale = getUpscaleConverterManipulator<WorkFrame, StreamFrame, nonFinite>();
    if constexpr (std::is_same_v<StreamFrame, FloatFrame>) {
        return TOLVA::Manipulators::Forward<FloatFrame>().then(upscale).then(resample).then(clamp);
    } else {
        return getFrameTypeChangerManipulator<WorkFrame, StreamFrame>(std::move(store))
            .then(upscale)
            .then(resample)
            .then(clamp);
    }
}

// Model domain to stream frame: resample to the stream's frame length, clamp to 16
// bits, then (float streams) scale by 1/32768 or (int16 streams) truncate. With
// NonFinite::Fail a sample that is not finite after the resampler fails the frame
// (the engines' output stages).
template <typename StreamFrame, typename WorkFrame, NonFinite nonFinite = NonFinite::Pass>
AudioFinalizeChain<StreamFrame> getAudioFinalizeManipulator(size_t modelFrameSamples, size_t streamFrameSamples,
                                                            std::shared_ptr<FrameStore> store = std::make_shared<FrameStore>()) {
    static_assert(std::is_same_v<WorkFrame, FloatFrame>);
    auto head = getResamplerManipulator<WorkFrame>(modelFrameSamples, streamFrameSamples)
                    .then(getClamperManipulator<WorkFrame, nonFinite>(kClampLower, kClampUpper))
                    .then(getDownscaleConverterManipulator<WorkFrame, StreamFrame>());
    if constexpr (std::is_same_v<StreamFrame, FloatFrame>) {
        return head.then(TOLVA::Manipulators::Forward<FloatFrame>());
    } else {
        return head.then(getFrameTypeChangerManipulator<StreamFrame, WorkFrame>(std::move(store)));
    }
}

}  // namespace TOLVA::Audio::Manipulators
