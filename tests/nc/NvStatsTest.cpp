/*
 * Checks the noise and voice statistics calculator by feeding it synthetic frames and comparing
 * its levels, time totals and verdicts with expected values. Helpers convert between energies and
 * 0 to 100 levels, so a scenario can be written as levels yet enter through the energy sums. The
 * random test runs the calculator beside an independent model that re-derives the totals from its
 * stored level history. The other tests pin single rules: window closing, hangover, thresholds,
 * publishing, saturation and the copy into a handler result. Running totals grow inside the
 * calculator and show in its stats only after a publishing frame, so most tests end on one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "audio/frame_processors/nc/NvStats.h"
#include "audio/frame_processors/nc/ResultStats.h"
#include "audio/frame_processors/nc/StatsEnergy.h"

namespace NC = TOLVA::Audio::NoiseCancellation;
using NC::NvStats::NoiseVoiceStats;
using NC::NvStats::NvStatsCalculator;
using NC::NvStats::Stats;
using Intensity = NoiseVoiceStats::NoiseIntensity;

namespace {

// Level of an energy, written from the formula rather than through the engine's helper.
double levelOf(double e) {
    // Zero energy gives level 0 and an energy of 0.5 gives exactly 100; anything louder is capped
    // at 100 on the next line.
    const double v = 15.0 * std::log10(1.0 + e * (std::pow(10.0, 100.0 / 15.0) - 1.0) / 0.5);
    return v > 100.0 ? 100.0 : v;
}

// The energy whose level is about `level` (for building scenarios).
double energyFor(double level) {
    // Exact inverse of levelOf below the cap. A round trip may land a hair under the integer asked
    // for, so tests that truncate the level use values such as 40.5 or add 0.5 first.
    return (std::pow(10.0, level / 15.0) - 1.0) * 0.5 / (std::pow(10.0, 100.0 / 15.0) - 1.0);
}

// Energies and speech probability of one hop. voice and noise are energies, not levels, although
// feed writes them into the level fields.
struct Hop {
    double voice;
    double noise;
    double csd;
};

// One frame as an engine feeds it.
void feed(NvStatsCalculator& calc, const std::vector<Hop>& hops, double frameCsd, bool publish) {
    // The sums are cleared only when the frame brings hops. A frame without hops therefore takes
    // its levels from the sums of the last frame that had some.
    calc.resetEnergies();
    if (!hops.empty()) calc.resetSumEnergies();
    for (const Hop& h : hops) {
        calc.getStats().voiceLevel = h.voice;
        calc.getStats().noiseLevel = h.noise;
        calc.getStats().csdProbability = h.csd;
        calc.updateSumStats();
    }
    // Must follow the hop loop, which overwrites this same field with each hop's probability.
    // updateStats then turns the summed energies into levels and counts the frame's CSD outcome.
    calc.getStats().csdProbability = frameCsd;
    calc.updateStats(publish);
}

// Independent model: keeps every fed frame's levels and derives the totals from
// the list of windows.
struct Model {
    explicit Model(uint64_t durationMs) : dur(durationMs) {}

    uint64_t dur;
    double sumVoice = 0, sumNoise = 0;
    std::vector<double> voice, noise;
    int64_t talk = 0;
    // Quiet windows seen since the last talking window, stopping at 4.
    int hangover = 0;
    // Index 0 is Quiet, 1 Low, 2 Medium and 3 High. In csd, 0 counts probabilities above 0.5, 1
    // those from 0 to 0.5, and 2 negative ones.
    uint64_t intensity[4] = {0, 0, 0, 0};
    int64_t csd[3] = {0, 0, 0};
    // Published.
    int64_t pTalk = 0;
    uint64_t pIntensity[4] = {0, 0, 0, 0};
    int64_t pCsd[3] = {0, 0, 0};

    void frame(const std::vector<Hop>& hops, double frameCsd, bool publish) {
        if (!hops.empty()) {
            sumVoice = 0;
            sumNoise = 0;
            for (const Hop& h : hops) {
                sumVoice += h.voice;
                sumNoise += h.noise;
            }
        }
        voice.push_back(levelOf(sumVoice));
        noise.push_back(levelOf(sumNoise));
        // NaN fails both comparisons and so lands in counter 1.
        if (frameCsd < 0) {
            csd[2] += dur;
        } else if (frameCsd > 0.5) {
            csd[0] += dur;
        } else {
            csd[1] += dur;
        }
        // A window closes on every 20th fed frame, and windows do not overlap. With 10 ms frames
        // each one is worth 200 ms.
        if (voice.size() % 20 == 0) {
            double n = 0, v = 0;
            for (size_t i = voice.size() - 20; i < voice.size(); ++i) {
                n += noise[i];
                v += voice[i];
            }
            // The mean is truncated before it is compared, so 2.9 becomes 2 and is still Quiet,
            // while 50.5 becomes 50 and is still Medium.
            const auto nm = static_cast<uint64_t>(n / 20);
            intensity[nm <= 2 ? 0 : nm <= 25 ? 1 : nm <= 50 ? 2 : 3] += 20 * dur;
            if (static_cast<uint64_t>(v / 20) >= 36) {
                hangover = 0;
                talk += 20 * dur;
            } else if (hangover < 4) {
                ++hangover;
                // A quiet window before any talk uses up one step of the hangover but adds no
                // time.
                if (talk != 0) talk += 20 * dur;
            }
        }
        // Runs after the window has closed, so a frame that both closes a window and publishes
        // already shows that window's time.
        if (publish) {
            pTalk = talk;
            for (int k = 0; k < 4; ++k) pIntensity[k] = intensity[k];
            for (int k = 0; k < 3; ++k) pCsd[k] = csd[k];
        }
    }
};

// Compares only the published totals, exactly, as they are integers. The levels change on every
// frame and are checked by the caller.
void expectPublished(const Stats& s, const Model& m) {
    EXPECT_EQ(s.talkTimeMs, m.pTalk);
    EXPECT_EQ(s.noiseIntensityTimeMs.size(), 4u);
    EXPECT_EQ(s.noiseIntensityTimeMs.at(Intensity::Quiet), m.pIntensity[0]);
    EXPECT_EQ(s.noiseIntensityTimeMs.at(Intensity::Low), m.pIntensity[1]);
    EXPECT_EQ(s.noiseIntensityTimeMs.at(Intensity::Medium), m.pIntensity[2]);
    EXPECT_EQ(s.noiseIntensityTimeMs.at(Intensity::High), m.pIntensity[3]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s.csdTimeMs[k], m.pCsd[k]) << "csd counter " << k;
}

// The frame gets known samples first, so a test can see that filling the stats leaves the audio
// alone.
NC::Result<float> filled(Stats s) {
    NC::Result<float> r;
    r.frame = {1.0f, 2.0f};
    NC::fillResultHandlerStatsByNvStats<float>(r, s);
    return r;
}

// Feeds 20 frames of the given window levels directly, then one frame through
// updateStats to publish (it opens the next window without closing it).
void window(NvStatsCalculator& calc, double voiceLevel, double noiseLevel) {
    // Levels go straight to the two window calculations, bypassing the energy sums and the CSD
    // counters. Nothing is published here: the caller follows up with a publishing feed.
    for (int i = 0; i < 20; ++i) {
        Stats s;
        s.voiceLevel = voiceLevel;
        s.noiseLevel = noiseLevel;
        calc.calculateNoiseStats(s);
        calc.calculateVoiceStats(s);
    }
}

}  // namespace

TEST(NvStats, FreshCalculatorHoldsZerosAndAllIntensityKeys) {
    NvStatsCalculator calc(10);
    for (const Stats* s : {&calc.getStats(), &calc.getSumStats()}) {
        EXPECT_EQ(s->voiceLevel, 0.0);
        EXPECT_EQ(s->csdProbability, 0.0);
        EXPECT_EQ(s->talkTimeMs, 0);
        ASSERT_EQ(s->noiseIntensityTimeMs.size(), 4u);
        for (auto [k, v] : s->noiseIntensityTimeMs) EXPECT_EQ(v, 0u) << static_cast<int>(k);
    }
}

// Random streams (hop counts 0..3, skipped frames, random publishing, CSD
// probabilities on every side of the thresholds) against the model.
TEST(NvStats, RandomStreamsMatchTheModel) {
    for (uint64_t dur : {10u, 32u}) {
        std::mt19937_64 rng(1234 + dur);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        NvStatsCalculator calc(dur);
        Model model(dur);
        double voiceExp = -8, noiseExp = -8;
        // Covers no classifier, both sides of 0.5 with the boundary itself, and NaN.
        const double csdChoices[] = {-1.0, 0.0, 0.25, 0.5, 0.5000001, 0.9, std::nan("")};
        for (int f = 0; f < 4000; ++f) {
            // Loudness wanders in segments so that windows cross every threshold.
            if (f % 37 == 0) voiceExp = -9 + 8 * unit(rng);
            // Voice and noise change on different periods, 37 and 53 frames, so loud voice meets
            // both quiet and loud noise.
            if (f % 53 == 0) noiseExp = -9 + 8 * unit(rng);
            const bool skip = unit(rng) < 0.1;
            // The model is skipped as well, so windows count fed frames and not values of f.
            if (skip) continue;  // an engine feeds nothing on such frames
            std::vector<Hop> hops(static_cast<size_t>(rng() % 4));
            for (Hop& h : hops) {
                h.voice = unit(rng) < 0.05 ? 0.0 : std::pow(10.0, voiceExp + 0.3 * unit(rng));
                h.noise = std::pow(10.0, noiseExp + 0.3 * unit(rng));
                h.csd = unit(rng);
            }
            const double frameCsd = csdChoices[rng() % 7];
            const bool publish = unit(rng) < 0.3;
            feed(calc, hops, frameCsd, publish);
            model.frame(hops, frameCsd, publish);

            const Stats& s = calc.getStats();
            ASSERT_NEAR(s.voiceLevel, model.voice.back(), 1e-9) << "frame " << f;
            ASSERT_NEAR(s.noiseLevel, model.noise.back(), 1e-9) << "frame " << f;
            expectPublished(s, model);
            // A failed EXPECT inside the helper does not end the test, so this stops at the first
            // frame that diverges instead of reporting every later one.
            if (HasFailure()) FAIL() << "frame " << f << ", duration " << dur;

            const auto r = filled(s);
            EXPECT_EQ(r.stats.voiceLevel, static_cast<uint8_t>(static_cast<int>(model.voice.back())));
            EXPECT_EQ(r.stats.noiseLevel, static_cast<uint8_t>(static_cast<int>(model.noise.back())));
            EXPECT_EQ(r.stats.talkTimeMs, model.pTalk);
            EXPECT_EQ(r.stats.csdTimeMs[2], model.pCsd[2]);
        }
        // The stream must actually have exercised the totals.
        EXPECT_GT(model.pTalk, 0);
        // Guards against a vacuous pass: if the random stream never reached a class, its
        // comparison would only ever have been zero against zero.
        for (int k = 0; k < 4; ++k) EXPECT_GT(model.pIntensity[k], 0u) << k;
        for (int k = 0; k < 3; ++k) EXPECT_GT(model.pCsd[k], 0) << k;
    }
}

TEST(NvStats, TwentyTalkingFramesPublishTwoHundredMs) {
    NvStatsCalculator calc(10);
    for (int f = 0; f < 20; ++f) {
        // Only the 20th frame publishes, and the same frame closes the window, so the total jumps
        // from 0 to 20 * 10 = 200 ms at once.
        feed(calc, {{energyFor(40.5), 0.0, -1.0}}, -1.0, f == 19);
        EXPECT_EQ(calc.getStats().talkTimeMs, f == 19 ? 200 : 0);
    }
    EXPECT_EQ(static_cast<int>(calc.getStats().voiceLevel), 40);
    EXPECT_EQ(calc.getStats().csdTimeMs[2], 200);  // no classifier: the third counter
    EXPECT_EQ(calc.getStats().noiseIntensityTimeMs.at(Intensity::Quiet), 200u);
}

TEST(NvStats, HangoverExtendsTalkForFourQuietWindows) {
    NvStatsCalculator calc(10);
    auto published = [&] {
        // Nine windows make 180 frames, so this is frame 181, the first of a new window.
        feed(calc, {}, -1.0, true);  // one more frame: publishes without closing a window
        return calc.getStats().talkTimeMs;
    };
    // Quiet windows before any talk add nothing but use up the hangover.
    window(calc, 10, 0);
    window(calc, 10, 0);
    window(calc, 10, 0);  // 3 of 4 hangover windows used
    window(calc, 36, 0);  // talk (exactly the threshold) resets the hangover
    // 35.99 truncates to 35, below the threshold of 36. Had the talking window not reset the
    // hangover, only one of these four would have counted, giving 400 instead of 1000.
    for (int i = 0; i < 4; ++i) window(calc, 35.99, 0);  // each adds 200
    window(calc, 0, 0);                                  // the fifth adds nothing
    EXPECT_EQ(published(), 200 + 4 * 200);
}

TEST(NvStats, WindowNoiseMeanPicksTheIntensity) {
    struct Case {
        double level;
        Intensity expected;
    };
    // The levels sit on or just past each limit to pin the truncation: 50.5 stays Medium and 51 is
    // the first High. One window of 20 ms frames is 400 ms, all credited to a single class.
    for (const Case c : {Case{2.9, Intensity::Quiet}, Case{25, Intensity::Low}, Case{50, Intensity::Medium},
                         Case{50.5, Intensity::Medium}, Case{51, Intensity::High}, Case{100, Intensity::High}}) {
        NvStatsCalculator calc(20);
        window(calc, 0, c.level);
        feed(calc, {}, -1.0, true);
        for (auto [k, v] : calc.getStats().noiseIntensityTimeMs) {
            EXPECT_EQ(v, k == c.expected ? 400u : 0u) << "level " << c.level << " key " << static_cast<int>(k);
        }
    }
}

TEST(NvStats, CsdOutcomesAndVerdicts) {
    struct Case {
        double p;
        int counter;
        int32_t verdict;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Counter and verdict follow different rules. -0.5 is counted as negative yet gives verdict 2,
    // and NaN goes to the second counter yet gives verdict 0.
    for (const Case c : {Case{-1.0, 2, 0}, Case{-2.0, 2, 0}, Case{-0.5, 2, 2}, Case{0.0, 1, 2}, Case{0.5, 1, 2},
                         Case{0.51, 0, 1}, Case{1.0, 0, 1}, Case{nan, 1, 0}}) {
        NvStatsCalculator calc(15);
        feed(calc, {{0.0, 0.0, 0.0}}, c.p, true);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(calc.getStats().csdTimeMs[k], k == c.counter ? 15 : 0) << c.p;
        EXPECT_EQ(filled(calc.getStats()).stats.csdVerdict, c.verdict) << c.p;
    }
}

TEST(NvStats, LevelsComeFromSummedHopEnergies) {
    NvStatsCalculator calc(10);
    feed(calc, {{0.0, 0.0, 0.0}}, -1.0, false);
    EXPECT_EQ(calc.getStats().voiceLevel, 0.0);
    // Two hops: the level of the sum, not of the mean.
    const double e = energyFor(30);
    // Level 30 corresponds to 99 units in the formula, so two hops give 15 * log10(1 + 198), about
    // 34.5, where a mean would give 30. The noise is far above 0.5 and hits the cap. Hop
    // probabilities are summed too, 0.2 + 0.4, not averaged.
    feed(calc, {{e, 1e9, 0.2}, {e, 1e9, 0.4}}, -1.0, false);
    EXPECT_NEAR(calc.getStats().voiceLevel, levelOf(2 * e), 1e-9);
    EXPECT_EQ(calc.getStats().noiseLevel, 100.0);
    EXPECT_NEAR(calc.getSumStats().csdProbability, 0.6, 1e-12);
    // A frame without hops keeps the previous sums.
    feed(calc, {}, -1.0, false);
    EXPECT_NEAR(calc.getStats().voiceLevel, levelOf(2 * e), 1e-9);
    EXPECT_EQ(filled(calc.getStats()).stats.noiseLevel, 100);
}

TEST(NvStats, UnpublishedTotalsStayZeroWhileLevelsMove) {
    NvStatsCalculator calc(10);
    for (int f = 0; f < 100; ++f) {
        // Levels of 80 and 20 average 50, so each of the five windows closed here counts as talk,
        // and the zeros below come only from never publishing.
        feed(calc, {{energyFor(f % 2 ? 80 : 20), energyFor(60), 0.9}}, 0.9, false);
        EXPECT_EQ(static_cast<int>(calc.getStats().voiceLevel + 0.5), f % 2 ? 80 : 20);
    }
    const auto r = filled(calc.getStats());
    EXPECT_EQ(r.stats.talkTimeMs, 0);
    for (auto v : r.stats.noiseIntensityTimeMs) EXPECT_EQ(v, 0u);
    for (auto v : r.stats.csdTimeMs) EXPECT_EQ(v, 0);
    // The verdict follows the current probability and needs no publishing.
    EXPECT_EQ(r.stats.csdVerdict, 1);
    EXPECT_EQ(r.frame, (std::vector<float>{1.0f, 2.0f}));
}

TEST(NvStats, FillCopiesEveryField) {
    Stats s;
    s.voiceLevel = 99.99;
    s.noiseLevel = 0.7;
    s.csdProbability = 0.3;
    s.talkTimeMs = 1234;
    s.noiseIntensityTimeMs[Intensity::Quiet] = 1;
    s.noiseIntensityTimeMs[Intensity::Low] = 2;
    s.noiseIntensityTimeMs[Intensity::Medium] = 3;
    s.noiseIntensityTimeMs[Intensity::High] = 4;
    s.csdTimeMs = {5, 6, 7};
    NC::Result<short> r;
    NC::fillResultHandlerStatsByNvStats<short>(r, s);
    // Levels are truncated, not rounded: 99.99 gives 99 and 0.7 gives 0.
    EXPECT_EQ(r.stats.voiceLevel, 99);
    EXPECT_EQ(r.stats.noiseLevel, 0);
    EXPECT_EQ(r.stats.csdVerdict, 2);
    EXPECT_EQ(r.stats.talkTimeMs, 1234);
    EXPECT_EQ(r.stats.noiseIntensityTimeMs, (std::array<uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(r.stats.csdTimeMs, (std::array<int32_t, 3>{5, 6, 7}));
    // Levels outside 0..100 keep their low byte; no number gives 0.
    s.voiceLevel = 300.5;
    s.noiseLevel = std::nan("");
    NC::fillResultHandlerStatsByNvStats<short>(r, s);
    // 300.5 truncates to 300, whose low byte is 44.
    EXPECT_EQ(r.stats.voiceLevel, 300 & 0xFF);
    EXPECT_EQ(r.stats.noiseLevel, 0);
}

// A stream running for weeks: the totals stop at their largest value instead of
// wrapping to a negative or restarted time.
TEST(NvStats, TotalsSaturate) {
    NvStatsCalculator calc(std::numeric_limits<int32_t>::max() / 30);
    // Each frame lasts 71582788 ms, so a window adds 1431655760. Talk time passes the signed limit
    // at the second window and the CSD counter at frame 31. Three windows reach 4294967280, still
    // 15 below the unsigned limit, so the intensity total needs the fourth window, closed at frame
    // 80.
    for (int f = 0; f < 81; ++f) feed(calc, {{energyFor(90), energyFor(90), -1.0}}, -1.0, true);
    const Stats& s = calc.getStats();
    EXPECT_EQ(s.talkTimeMs, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(s.csdTimeMs[2], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(s.noiseIntensityTimeMs.at(Intensity::High), std::numeric_limits<unsigned int>::max());
}

TEST(NvStats, MeanSquareEnergyOfScaledSamples) {
    const std::vector<float> hop = {32768.0f, -16384.0f, 0.0f, 8192.0f};
    // Samples are divided by 32768 before squaring, so full scale counts as 1.0, and the result
    // here is 1.3125 / 4 = 0.328125.
    EXPECT_DOUBLE_EQ(NC::NvStats::meanSquareEnergy(hop.data(), hop.size()), (1.0 + 0.25 + 0.0 + 0.0625) / 4);
    // An empty hop yields 0 rather than a division by zero.
    EXPECT_EQ(NC::NvStats::meanSquareEnergy(hop.data(), 0), 0.0);
    // Summed in double: a million quiet samples lose nothing to float rounding.
    const std::vector<float> quiet(1000000, 3.0f);
    EXPECT_DOUBLE_EQ(NC::NvStats::meanSquareEnergy(quiet.data(), quiet.size()), 9.0 / (32768.0 * 32768.0));
}
