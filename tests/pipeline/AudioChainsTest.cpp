#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "audio/AudioChains.h"

using namespace TOLVA::Audio::Manipulators;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs each sample alone through a chain built for one-sample frames (no resampling).
template <typename Chain, typename In>
auto runEach(const Chain& chain, const In& samples) {
    using Out = typename Chain::OutputType;
    Out result;
    for (auto s : samples) {
        auto out = chain.call(In{s});
        EXPECT_TRUE(out && out->size() == 1);
        if (out && out->size() == 1) {
            result.push_back(out->front());
        }
    }
    return result;
}

}  // namespace

TEST(AudioChains, ConversionTableAtEqualFrameSizes) {
    const auto floatPrepare = getAudioPrepareManipulator<FloatFrame, FloatFrame>(1, 1);
    EXPECT_EQ(runEach(floatPrepare, FloatFrame{1.0F, -1.0F, 0.5F, 0.0F}),
              (FloatFrame{32767.0F, -32768.0F, 16384.0F, 0.0F}));

    const auto floatFinalize = getAudioFinalizeManipulator<FloatFrame, FloatFrame>(1, 1);
    EXPECT_EQ(runEach(floatFinalize, FloatFrame{32767.0F, 40000.0F, -40000.0F, -32768.0F, 16384.0F}),
              (FloatFrame{0.999969482421875F, 0.999969482421875F, -1.0F, -1.0F, 0.5F}));

    const auto int16Prepare = getAudioPrepareManipulator<Int16Frame, FloatFrame>(1, 1);
    EXPECT_EQ(runEach(int16Prepare, Int16Frame{-32768, 32767, -1, 0}), (FloatFrame{-32768.0F, 32767.0F, -1.0F, 0.0F}));

    const auto int16Finalize = getAudioFinalizeManipulator<Int16Frame, FloatFrame>(1, 1);
    EXPECT_EQ(runEach(int16Finalize, FloatFrame{1234.9F, -1234.9F, 32766.9F, -1.7F, 40000.0F, -40000.0F, kNaN,
                                                std::numeric_limits<float>::infinity()}),
              (Int16Frame{1234, -1234, 32766, -1, 32767, -32768, 0, 32767}));
}

TEST(AudioChains, NaNPassesTheClampButBecomesZeroAsInt16) {
    const auto prepared = getAudioPrepareManipulator<FloatFrame, FloatFrame>(2, 2).call(FloatFrame{kNaN, 2.0F});
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(std::isnan((*prepared)[0]));
    EXPECT_EQ((*prepared)[1], 32767.0F);

    // The type changer on its own also truncates out-of-range samples safely.
    const auto changed = getFrameTypeChangerManipulator<Int16Frame, FloatFrame>().call(FloatFrame{kNaN, 1e9F, -1e9F});
    EXPECT_EQ(changed, (Int16Frame{0, 32767, -32768}));
    EXPECT_EQ((changeFrameType<FloatFrame, Int16Frame>(Int16Frame{-32768, 5})), (FloatFrame{-32768.0F, 5.0F}));
}

TEST(AudioChains, EqualSizesResamplerStagePassesTheFrameItself) {
    const auto stage = getResamplerManipulator<FloatFrame>(160, 160);
    FloatFrame frame(160, 7.0F);
    const float* buffer = frame.data();
    auto out = stage.call(std::move(frame));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data(), buffer);

    const FloatFrame borrowed(160, 3.0F);
    EXPECT_EQ(stage.call(borrowed), borrowed);
}

TEST(AudioChains, EmptyFrameSkipsTheResampler) {
    const auto stage = getResamplerManipulator<FloatFrame>(480, 160);
    EXPECT_EQ(stage.call(FloatFrame{}), FloatFrame{});
    // The resampler was not touched: the next frame is still its first call.
    const auto fresh = getResamplerManipulator<FloatFrame>(480, 160);
    const FloatFrame frame(480, 100.0F);
    EXPECT_EQ(stage.call(frame), fresh.call(frame));
}

TEST(AudioChains, ChainEndsWhenTheResamplerDeliversNothing) {
    // Frames of 8 samples are shorter than libresample's look-ahead, so its first
    // call delivers nothing.
    int laterStageRuns = 0;
    auto later = TOLVA::Manipulator<std::function<std::optional<FloatFrame>(FloatFrame)>,
                                    std::function<std::optional<FloatFrame>(FloatFrame)>, FloatFrame, FloatFrame>(
        [&laterStageRuns](FloatFrame f) {
            ++laterStageRuns;
            return std::optional<FloatFrame>(std::move(f));
        });
    const auto chain = getResamplerManipulator<FloatFrame>(8, 16).then(later);
    EXPECT_EQ(chain.call(FloatFrame(8, 1000.0F)), std::nullopt);
    EXPECT_EQ(laterStageRuns, 0);
}

TEST(AudioChains, ChainsResampleToTheTargetLengthAndStayInRange) {
    auto prepare = getAudioPrepareManipulator<Int16Frame, FloatFrame>(441, 160);
    auto finalize = getAudioFinalizeManipulator<FloatFrame, FloatFrame>(160, 480);
    Int16Frame loud(441);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = (i / 20) % 2 == 0 ? 32767 : -32768;  // square wave: ringing overshoots
    }
    for (int frame = 0; frame < 5; ++frame) {
        auto model = prepare.call(loud);
        ASSERT_TRUE(model);
        ASSERT_EQ(model->size(), 160U);
        for (float x : *model) {
            ASSERT_GE(x, -32768.0F);
            ASSERT_LE(x, 32767.0F);
        }
        for (float& x : *model) {
            x *= 2.0F;  // beyond the range again, for the finalize clamp
        }
        auto out = finalize.call(std::move(*model));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 480U);
        for (float x : *out) {
            ASSERT_GE(x, -1.0F);
            ASSERT_LE(x, 0.999969482421875F);
        }
    }
}
