#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/Manipulator.h"

namespace TOLVA::DSP {
class Resampler;
}

namespace TOLVA::Audio::Manipulators {

// Inside the engine a frame is mono float at 16-bit scale; streams carry float or int16.
using FloatFrame = std::vector<float>;
using Int16Frame = std::vector<int16_t>;

inline constexpr float kUpscaleFactor = 32768.0F;
inline constexpr float kDownscaleFactor = 3.0517578125e-05F;  // exactly 1/32768
inline constexpr float kClampLower = -32768.0F;
inline constexpr float kClampUpper = 32767.0F;

// Sample loops behind the stages.
FloatFrame toFloatFrame(const Int16Frame& in);
Int16Frame toInt16FrameTruncated(const FloatFrame& in);
// The same into out, reusing its storage.
void toInt16Truncated(const FloatFrame& in, Int16Frame& out);
void scaleInPlace(FloatFrame& frame, float factor);
void clampInPlace(FloatFrame& frame, float lower, float upper);

// A sample fit to be kept: NaN becomes 0 and an infinity the bound of its sign; every
// finite value stays as it is.
inline float finiteSample(float x, float lower, float upper) {
    if (std::fabs(x) <= std::numeric_limits<float>::max()) {
        return x;
    }
    return x > 0.0F ? upper : (x < 0.0F ? lower : 0.0F);
}

// scaleInPlace, then finiteSample on each product (an overflow counts as infinite).
void scaleToFiniteInPlace(FloatFrame& frame, float factor, float lower, float upper);
// clampInPlace, except that NaN becomes 0.
void clampToFiniteInPlace(FloatFrame& frame, float lower, float upper);
// clampInPlace of a frame about to leave the engine, in the same pass: a sample that is
// not finite fails the frame (QimFrameProcessingException), since the clamp would make
// an infinity full scale and the conversion to 16 bits NaN silence.
void clampOrFailInPlace(FloatFrame& frame, float lower, float upper);

// What a chain does with samples that are not finite: pass them as the plain stages
// do, replace them (finiteSample) before anything with a memory sees them, or fail the
// frame (an engine's output).
enum class NonFinite { Pass, Replace, Fail };

// Storage that the stages of one processor's chains hand to one another, so that a
// moved frame's buffer is reused by the next stage that needs one of its type instead
// of being freed while that stage allocates (a warm frame then allocates nothing).
struct FrameStore {
    FloatFrame floats;
    Int16Frame int16s;
};

// Resampling stage: converts frames between two fixed lengths. It keeps its resampler's
// history between frames, and every copy of the stage shares it.
class ResamplerStage {
public:
    ResamplerStage(size_t inputSamples, size_t outputSamples);
    // The stage only reads its input: a borrowed frame is resampled without a copy.
    // Empty frames, and every frame when the lengths are equal, pass through (a moved
    // frame as itself, a borrowed one as a copy). No value when the resampler delivers
    // nothing.
    std::optional<FloatFrame> operator()(const FloatFrame& in) const;
    std::optional<FloatFrame> operator()(FloatFrame&& in) const;

private:
    std::shared_ptr<DSP::Resampler> resampler;  // none when the lengths are equal
    // A moved frame is resampled into this buffer, which then takes the frame's storage.
    std::shared_ptr<FloatFrame> spare;
};

// Type change of a moved frame into storage from the store, which keeps the frame's
// own buffer for the stage of the opposite direction; a borrowed frame is converted
// into a new vector.
struct ToFloatStage {
    std::shared_ptr<FrameStore> store;
    std::optional<FloatFrame> operator()(const Int16Frame& in) const { return toFloatFrame(in); }
    std::optional<FloatFrame> operator()(Int16Frame&& in) const;
};
struct ToInt16Stage {
    std::shared_ptr<FrameStore> store;
    std::optional<Int16Frame> operator()(const FloatFrame& in) const { return toInt16FrameTruncated(in); }
    std::optional<Int16Frame> operator()(FloatFrame&& in) const;
};

namespace detail {
template <typename>
inline constexpr bool kUnsupportedFrameTypes = false;

// A single stage: only its first function is set.
template <typename Out, typename In, typename Fn>
Manipulator<Fn, Fn, Out, In> stage(Fn fn) {
    return Manipulator<Fn, Fn, Out, In>(std::move(fn), std::nullopt);
}
}  // namespace detail

// Plain type change outside a chain: int16 to float, exact, without scaling.
template <typename OutFrame, typename InFrame>
OutFrame changeFrameType(const InFrame& in) {
    static_assert(std::is_same_v<OutFrame, FloatFrame> && std::is_same_v<InFrame, Int16Frame>);
    return toFloatFrame(in);
}

// int16 to float is exact; float to int16 truncates toward zero (NaN gives 0). Stages
// given one store pass buffers to each other.
template <typename OutFrame, typename InFrame>
auto getFrameTypeChangerManipulator(std::shared_ptr<FrameStore> store = std::make_shared<FrameStore>()) {
    if constexpr (std::is_same_v<OutFrame, FloatFrame> && std::is_same_v<InFrame, Int16Frame>) {
        return detail::stage<OutFrame, InFrame>(ToFloatStage{std::move(store)});
    } else if constexpr (std::is_same_v<OutFrame, Int16Frame> && std::is_same_v<InFrame, FloatFrame>) {
        return detail::stage<OutFrame, InFrame>(ToInt16Stage{std::move(store)});
    } else {
        static_assert(detail::kUnsupportedFrameTypes<OutFrame>, "unsupported frame types");
    }
}

namespace detail {
// Scaling by `factor` for float streams; int16 streams are already at 16-bit scale.
template <typename WorkFrame, typename StreamFrame>
auto scalingStage(float factor) {
    static_assert(std::is_same_v<WorkFrame, FloatFrame>);
    if constexpr (std::is_same_v<StreamFrame, FloatFrame>) {
        return stage<WorkFrame, WorkFrame>([factor](FloatFrame frame) {
            scaleInPlace(frame, factor);
            return std::optional<FloatFrame>(std::move(frame));
        });
    } else if constexpr (std::is_same_v<StreamFrame, Int16Frame>) {
        return stage<WorkFrame, WorkFrame>([](FloatFrame frame) { return std::optional<FloatFrame>(std::move(frame)); });
    } else {
        static_assert(kUnsupportedFrameTypes<StreamFrame>, "unsupported frame types");
    }
}
}  // namespace detail

// With NonFinite::Replace, float streams also get what is not finite after scaling
// replaced by the clamp bounds (NaN by 0), in the same pass; int16 streams hold
// nothing to replace.
template <typename WorkFrame, typename StreamFrame, NonFinite nonFinite = NonFinite::Pass>
auto getUpscaleConverterManipulator() {
    if constexpr (nonFinite == NonFinite::Replace && std::is_same_v<StreamFrame, FloatFrame>) {
        static_assert(std::is_same_v<WorkFrame, FloatFrame>);
        return detail::stage<WorkFrame, WorkFrame>([](FloatFrame frame) {
            scaleToFiniteInPlace(frame, kUpscaleFactor, kClampLower, kClampUpper);
            return std::optional<FloatFrame>(std::move(frame));
        });
    } else {
        return detail::scalingStage<WorkFrame, StreamFrame>(kUpscaleFactor);
    }
}

template <typename WorkFrame, typename StreamFrame>
auto getDownscaleConverterManipulator() {
    return detail::scalingStage<WorkFrame, StreamFrame>(kDownscaleFactor);
}

// NaN samples pass unchanged, with NonFinite::Replace become 0, and with
// NonFinite::Fail any sample that is not finite fails the frame.
template <typename Frame, NonFinite nonFinite = NonFinite::Pass>
auto getClamperManipulator(float lower, float upper) {
    static_assert(std::is_same_v<Frame, FloatFrame>);
    return detail::stage<Frame, Frame>([lower, upper](FloatFrame frame) {
        if constexpr (nonFinite == NonFinite::Replace) {
            clampToFiniteInPlace(frame, lower, upper);
        } else if constexpr (nonFinite == NonFinite::Fail) {
            clampOrFailInPlace(frame, lower, upper);
        } else {
            clampInPlace(frame, lower, upper);
        }
        return std::optional<FloatFrame>(std::move(frame));
    });
}

template <typename Frame>
Manipulator<ResamplerStage, ResamplerStage, Frame, Frame> getResamplerManipulator(size_t inputSamples,
                                                                                   size_t outputSamples) {
    static_assert(std::is_same_v<Frame, FloatFrame>);
    return detail::stage<Frame, Frame>(ResamplerStage(inputSamples, outputSamples));
}

}  // namespace TOLVA::Audio::Manipulators
