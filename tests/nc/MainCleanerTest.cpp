#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CleanerFixtures.h"

namespace cleaner_test {
namespace {

// Runs `count` tone frames through the cleaner and returns the outputs.
std::vector<std::vector<float>> run(MainCleaner& cleaner, size_t count, const MainCleaner::FrameValue& value = frameValue()) {
    std::vector<std::vector<float>> outputs;
    for (size_t k = 0; k < count; ++k) {
        cleaner.setFrameValue(value);
        std::vector<float> frame = toneFrame(k);
        cleaner.cleanNoise(frame);
        outputs.push_back(frame);
    }
    return outputs;
}

// Output frame k + 1 against input frame k times `scale`.
void expectDelayedInput(const std::vector<std::vector<float>>& outputs, float scale, float tolerance) {
    for (float x : outputs[0]) EXPECT_NEAR(x, 0.0f, tolerance);  // the construction delay
    for (size_t k = 0; k + 1 < outputs.size(); ++k) {
        const std::vector<float> in = toneFrame(k);
        ASSERT_EQ(outputs[k + 1].size(), kStep);
        for (size_t i = 0; i < kStep; ++i) {
            EXPECT_NEAR(outputs[k + 1][i], in[i] * scale, tolerance) << "frame " << k << " sample " << i;
        }
    }
}

TEST(MainCleaner, UnityGainsGiveTheInputDelayedByOneFrame) {
    Networks nets;
    auto cleaner = nets.make(smallConfig());
    expectDelayedInput(run(*cleaner, 8), 1.0f, 0.5f);
    // One evaluation per hop, each on the W features of one hop.
    ASSERT_EQ(nets.nc->seen.size(), 8u);
    EXPECT_EQ(nets.nc->seen[0].size(), kBins);
    EXPECT_EQ(nets.nc->reshapes, 1);  // the dynamic input is fixed on the first hop
}

// The suppression level and bypass act on the final mask: with zero gains, level 0
// or bypass pass the hop unmasked, 50 halves it and 100 removes it.
TEST(MainCleaner, SuppressionLevelAndBypassBlendTheMaskTowardsOne) {
    struct Case {
        float level;
        bool bypass;
        float scale;
    };
    for (const Case& c : {Case{100.0f, false, 0.0f}, Case{0.0f, false, 1.0f}, Case{50.0f, false, 0.5f},
                          Case{99.999995f, false, 0.0f}, Case{100.0f, true, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " bypass " << c.bypass);
        Networks nets;
        nets.nc = ncNetwork(constantGains(0.0f));
        auto cleaner = nets.make(smallConfig());
        expectDelayedInput(run(*cleaner, 6, frameValue(c.level, c.bypass)), c.scale, 0.5f);
    }
}

TEST(MainCleaner, FirstNetworkInputHoldsSilenceBeforeTheFirstHop) {
    NCConfiguration config = smallConfig();
    config.frameCount = 3;
    Networks nets;
    auto cleaner = nets.make(config);
    run(*cleaner, 3);
    const auto& seen = nets.nc->seen;
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[0].size(), 3 * kBins);
    const float silence = (std::log(config.lpsEps) - 0.5f) / 2.0f;
    for (size_t i = 0; i < 2 * kBins; ++i) EXPECT_EQ(seen[0][i], silence) << i;
    // Each later input drops the oldest hop and appends the newest.
    for (size_t i = 0; i < 2 * kBins; ++i) {
        EXPECT_EQ(seen[1][i], seen[0][i + kBins]);
        EXPECT_EQ(seen[2][i], seen[1][i + kBins]);
    }
    EXPECT_NE(seen[0][2 * kBins], silence);
}

// A frame whose peak exceeds the threshold skips the network for its hops, but the
// feature history moves on exactly as without skipping; a peak equal to the
// threshold is processed.
TEST(MainCleaner, LoudFramesSkipTheNetworkButKeepTheHistory) {
    NCConfiguration skipping = smallConfig();
    skipping.frameCount = 2;
    NCConfiguration plain = skipping;
    skipping.skipFrame.skip = true;
    skipping.skipFrame.threshold = 8000.0f;
    Networks a;
    Networks b;
    auto skipper = a.make(skipping);
    auto reference = b.make(plain);
    for (size_t k = 0; k < 4; ++k) {
        std::vector<float> frame = toneFrame(k, 1000.0f);
        if (k == 1) frame[3] = -8000.5f;  // above the threshold
        if (k == 2) frame[5] = 8000.0f;   // equal: processed
        std::vector<float> copy = frame;
        skipper->setFrameValue(frameValue());
        reference->setFrameValue(frameValue());
        skipper->cleanNoise(frame);
        reference->cleanNoise(copy);
    }
    ASSERT_EQ(a.nc->seen.size(), 3u);
    ASSERT_EQ(b.nc->seen.size(), 4u);
    EXPECT_EQ(a.nc->seen[1], b.nc->seen[2]);
    EXPECT_EQ(a.nc->seen[2], b.nc->seen[3]);
}

TEST(MainCleaner, SkippedHopPassesTheBandUnsuppressed) {
    NCConfiguration config = smallConfig();
    config.skipFrame.skip = true;
    config.skipFrame.threshold = 1.0f;  // every tone frame is skipped
    Networks nets;
    nets.nc = ncNetwork(constantGains(0.0f));
    auto cleaner = nets.make(config);
    expectDelayedInput(run(*cleaner, 6), 1.0f, 0.5f);
    EXPECT_TRUE(nets.nc->seen.empty());
}

TEST(MainCleaner, StatisticsFollowTheMask) {
    struct Case {
        float gain;
        bool voice;
        bool noise;
    };
    for (const Case& c : {Case{1.0f, true, false}, Case{0.0f, false, true}}) {
        SCOPED_TRACE(c.gain);
        Networks nets;
        nets.nc = ncNetwork(constantGains(c.gain));
        auto cleaner = nets.make(smallConfig());
        run(*cleaner, 3);
        const auto& s = cleaner->getStatsCalculator().getStats();
        EXPECT_EQ(s.voiceLevel > 0.0, c.voice);
        EXPECT_EQ(s.noiseLevel > 0.0, c.noise);
        EXPECT_EQ(s.csdProbability, -1.0);
    }
    // Frames without statistics leave them alone.
    Networks nets;
    auto cleaner = nets.make(smallConfig());
    run(*cleaner, 3, frameValue(100.0f, false, true));
    const auto& s = cleaner->getStatsCalculator().getStats();
    EXPECT_EQ(s.voiceLevel, 0.0);
    EXPECT_EQ(s.noiseLevel, 0.0);
    EXPECT_EQ(s.csdProbability, 0.0);
}

// Gains 1 then 0: with smoothing 0.5 the second mask is 0.5 everywhere, so voice and
// noise carry the same energy; without smoothing the voice is gone.
TEST(MainCleaner, SmoothingBlendsWithThePreviousMaskFromTheSecondHopOn) {
    for (float coef : {0.5f, 1.0f}) {
        SCOPED_TRACE(coef);
        NCConfiguration config = smallConfig();
        config.smoothCoef = coef;
        Networks nets;
        int hop = 0;
        nets.nc = ncNetwork([&hop](const std::vector<float>&, std::vector<float>& out) {
            std::fill(out.begin(), out.end(), hop++ == 0 ? 1.0f : 0.0f);
        });
        auto cleaner = nets.make(config);
        run(*cleaner, 1);
        EXPECT_EQ(cleaner->getStatsCalculator().getStats().noiseLevel, 0.0);  // first hop unsmoothed
        run(*cleaner, 1);
        const auto& s = cleaner->getStatsCalculator().getStats();
        if (coef == 0.5f) {
            EXPECT_GT(s.voiceLevel, 0.0);
            EXPECT_DOUBLE_EQ(s.voiceLevel, s.noiseLevel);
        } else {
            EXPECT_EQ(s.voiceLevel, 0.0);
        }
    }
}

TEST(MainCleaner, FrozenHopsGiveSilenceWithoutTheNetwork) {
    NCConfiguration config = smallConfig();
    config.pnc.freezeLowEnThr = 1e12f;
    config.pnc.freezeHighEnThr = 2e12f;
    Networks nets;
    auto cleaner = nets.make(config);
    for (const auto& out : run(*cleaner, 4)) {
        for (float x : out) EXPECT_EQ(x, 0.0f);
    }
    EXPECT_TRUE(nets.nc->seen.empty());
}

// VAD probability 0.49 makes the hop silent (no NC network, whole hop booked as
// noise); 0.5 processes it.
TEST(MainCleaner, VadGatesEachHop) {
    for (float p : {0.49f, 0.5f}) {
        SCOPED_TRACE(p);
        NCConfiguration config = smallConfig();
        config.vadEnabled = true;
        Networks nets;
        nets.vad = classifierNetwork(p);
        auto cleaner = nets.make(config);
        const auto outputs = run(*cleaner, 4);
        EXPECT_EQ(nets.vad->seen.size(), 4u);
        const auto& s = cleaner->getStatsCalculator().getStats();
        if (p < 0.5f) {
            EXPECT_TRUE(nets.nc->seen.empty());
            for (const auto& out : outputs) {
                for (float x : out) EXPECT_EQ(x, 0.0f);
            }
            EXPECT_EQ(s.voiceLevel, 0.0);
            EXPECT_GT(s.noiseLevel, 0.0);
        } else {
            EXPECT_EQ(nets.nc->seen.size(), 4u);
            expectDelayedInput(outputs, 1.0f, 0.5f);
        }
    }
}

// The first CSD hop only fills the accumulator; later frames carry the classifier's
// probability.
TEST(MainCleaner, CsdRatesTheRemovedSignalFromTheSecondHop) {
    NCConfiguration config = smallConfig();
    config.csdEnabled = true;
    Networks nets;
    nets.nc = ncNetwork(constantGains(0.5f));
    nets.csd = classifierNetwork(0.8f);
    auto cleaner = nets.make(config);
    run(*cleaner, 1);
    EXPECT_EQ(cleaner->getStatsCalculator().getStats().csdProbability, 0.0);
    EXPECT_TRUE(nets.csd->seen.empty());
    run(*cleaner, 2);
    EXPECT_DOUBLE_EQ(cleaner->getStatsCalculator().getStats().csdProbability, 0.8f);
    EXPECT_EQ(nets.csd->seen.size(), 2u);
    // Frames without statistics run no CSD.
    run(*cleaner, 1, frameValue(100.0f, false, true));
    EXPECT_EQ(nets.csd->seen.size(), 2u);
}

// Classifiers at half the rate get resampled hops of the same duration: the VAD
// keeps pace hop for hop, the CSD rates a resampled block of two of its hops. The
// resampler needs frames of a realistic length, so this runs at 8 kHz.
TEST(MainCleaner, ClassifiersAtAnotherRateAreFedResampledSignal) {
    const size_t step = 80;
    const size_t bins = step + 1;
    Params params = smallParams();
    params.inputRate = params.workingRate = params.outputRate = 8000;
    params.inputSamples = params.outputSamples = params.workingSamplesPerInput = params.delay = step;
    params.workingSamples = 2 * step;
    NCConfiguration base = smallConfig();
    base.workingSampleRate = 8000;
    base.step = static_cast<int32_t>(step);
    base.rescaleRange.filterRangeEnd = bins;
    base.rescaleRange.coefficientNumber = static_cast<int32_t>(bins);
    base.normalizationParams.weight_MU.assign(bins, 0.5f);
    base.normalizationParams.weight_SD.assign(bins, 2.0f);
    ClassifierConfig half = smallClassifier();
    half.workingSampleRate = 4000;
    half.step = static_cast<int32_t>(step / 2);
    half.rescaleRange.filterRangeEnd = step / 2 + 1;
    auto wideNetwork = [&](float gain) {
        return std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, long(bins)},
                                             constantGains(gain));
    };
    auto runWide = [&](MainCleaner& cleaner, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            cleaner.setFrameValue(frameValue());
            std::vector<float> frame = toneFrame(k, 8000.0f, step);
            cleaner.cleanNoise(frame);
            ASSERT_EQ(frame.size(), step);
        }
    };

    NCConfiguration vadConfig = base;
    vadConfig.vadEnabled = true;
    vadConfig.vadConfig = half;
    Networks vadNets;
    vadNets.nc = wideNetwork(1.0f);
    vadNets.vad = classifierNetwork(1.0f);
    auto vadCleaner = vadNets.make(vadConfig, params);
    runWide(*vadCleaner, 12);
    EXPECT_EQ(vadNets.vad->seen.size(), 12u);
    EXPECT_EQ(vadNets.nc->seen.size(), 12u);

    NCConfiguration csdConfig = base;
    csdConfig.csdEnabled = true;
    csdConfig.csdConfig = half;
    Networks csdNets;
    csdNets.nc = wideNetwork(0.5f);
    csdNets.csd = classifierNetwork(0.3f);
    auto csdCleaner = csdNets.make(csdConfig, params);
    runWide(*csdCleaner, 4);
    EXPECT_EQ(csdNets.csd->seen.size(), 3u);
    EXPECT_DOUBLE_EQ(csdCleaner->getStatsCalculator().getStats().csdProbability, 0.3f);
}

TEST(MainCleaner, BothClassifiersCannotBeBuilt) {
    NCConfiguration config = smallConfig();
    config.vadEnabled = true;
    config.csdEnabled = true;
    Networks nets;
    nets.vad = classifierNetwork(1.0f);
    nets.csdConfig.reset();  // the loader reads no CSD network when VAD is on
    try {
        nets.make(config);
        FAIL() << "no exception";
    } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    }
}

}  // namespace
// The 88.2 kHz, 32 ms geometry on 10 ms frames runs with the table's delay (2734
// samples), 87 short of complete: its frames read the start of the next hop's window
// before that hop is added. Measured against the same cleaner's complete output (delay
// 2822, 88 samples later) under a gate mask, on the loudest input: bursts of white noise
// peaking at 32000, 250 ms on and 250 ms off, whose onsets put full-scale energy at the
// start of a window. The output stays within 17.6 16-bit steps of the complete one, the
// error 103.8 dB below the output (a tone of 26000 in noise: 9.5 steps, -108 dB).
TEST(MainCleaner, TheAcceptedShortDelayStaysCloseToTheCompleteOutput) {
    constexpr size_t kRate = 88200, kFrame = 2822, kStep = 1411, kSamples = 882, kTableDelay = 2734;
    NCConfiguration c = smallConfig();
    c.workingSampleRate = static_cast<int32_t>(kRate);
    c.workingFrameDuration = 32;
    c.step = static_cast<int32_t>(kStep);
    c.rescaleRange.filterRangeStart = 1;
    c.rescaleRange.filterRangeEnd = kStep + 1;
    c.rescaleRange.coefficientNumber = static_cast<int32_t>(kFrame / 2 + 1);
    // feature = (log E - log E_ref) / 2 with E_ref white noise at 2000; gain = sigmoid(2.5 feature)
    c.normalizationParams.weight_MU.assign(kStep, std::log(2000.0f * 2000.0f * kFrame / 2.0f));
    c.normalizationParams.weight_SD.assign(1, 2.0f);
    c.smoothCoef = 0.6f;
    const auto run = [&](size_t delay, size_t frames) {
        Params p;
        p.inputRate = p.workingRate = p.outputRate = kRate;
        p.inputDurationMs = p.outputDurationMs = 10;
        p.inputSamples = p.outputSamples = p.workingSamplesPerInput = kSamples;
        p.workingSamples = kFrame;
        p.workingDurationMs = 32;
        p.delay = delay;
        Networks nets;
        nets.nc = std::make_shared<FakeNetwork>(
            std::vector<long>{1, -1}, std::vector<long>{1, long(kStep)}, [](const std::vector<float>& in, std::vector<float>& out) {
                for (size_t i = 0; i < out.size(); ++i) out[i] = 1.0f / (1.0f + std::exp(-2.5f * in[i]));
            });
        nets.nc->record = false;
        auto cleaner = nets.make(c, p);
        std::vector<float> out;
        uint32_t seed = 1;
        for (size_t f = 0; f < frames; ++f) {
            cleaner->setFrameValue(frameValue(100.0f, false, true));
            std::vector<float> frame(kSamples);
            const bool on = (f / 25) % 2 == 1;
            for (size_t i = 0; i < kSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                frame[i] = on ? static_cast<float>(64000.0 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5)) : 0.0f;
            }
            cleaner->cleanNoise(frame);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    };
    // 882 and 1411 share no factor: the frames that read early come in one stretch of
    // the 1411-frame cycle (from frame 715 on), which the run covers whole.
    const auto shortDelay = run(kTableDelay, 1420);
    const auto complete = run(kFrame, 1420);
    double worst = 0.0, error = 0.0, signal = 0.0;
    for (size_t t = 4 * kFrame; t + (kFrame - kTableDelay) < complete.size(); ++t) {
        const double e = shortDelay[t] - complete[t + (kFrame - kTableDelay)];
        worst = std::max(worst, std::fabs(e));
        error += e * e;
        signal += double(shortDelay[t]) * shortDelay[t];
    }
    std::printf("88.2 kHz, 32 ms on 10 ms frames, delay %zu of %zu: worst %.2f 16-bit steps off, error %.1f dB\n",
                kTableDelay, kFrame - 1, worst, 10.0 * std::log10(error / signal));
    EXPECT_LT(worst, 20.0);                             // 16-bit steps
    EXPECT_LT(10.0 * std::log10(error / signal), -100.0);  // dB below the output
}

}  // namespace cleaner_test
