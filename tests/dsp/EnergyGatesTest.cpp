/*
 * Checks three energy-driven level controls: a gate on short against long history, a ring average
 * of loud frames with a freeze flag, and an attenuator driven by the ratio to a reference. The
 * long tests feed one seeded frame sequence to the class and to a plain double-precision model,
 * and compare them after each frame. Both sides keep state, so they must see the same frames in
 * the same order. The short tests use hand-computed energies and cover empty frames, equal
 * thresholds and refused arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "common/QimException.h"
#include "dsp/BackgroundSpeakerFix.h"
#include "dsp/EnThreshold.h"
#include "dsp/MeanEnergy.h"

using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::DSP::BackgroundSpeakerFix;
using TOLVA::DSP::EnThreshold;
using TOLVA::DSP::MeanEnergy;

namespace {

// The frame must not be empty, or this is 0 / 0. Samples are widened before squaring so that the
// sum is exact enough to serve as the expected value.
double meanSquare(const std::vector<float>& f) {
    double s = 0.0;
    for (float x : f) {
        s += static_cast<double>(x) * x;
    }
    return s / static_cast<double>(f.size());
}

// Frames whose loudness wanders between speech, murmur and silence.
std::vector<std::vector<float>> frameSequence(unsigned seed, std::size_t count, std::size_t length) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<std::vector<float>> frames;
    const float levels[] = {3000.0f, 800.0f, 200.0f, 20.0f, 0.0f};
    for (std::size_t i = 0; i < count; ++i) {
        // The level holds for 37 frames, but each seventh frame borrows the next one. Frame 36 has
        // level 3000 and frame 35 has 800; frame 154 lies in a silent run and wraps round to 3000,
        // a burst inside silence.
        const float level = levels[(i / 37 + (i % 7 == 0 ? 1 : 0)) % 5];
        std::vector<float> f(length);
        for (float& x : f) {
            x = level * unit(rng);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// The gate recomputed from whole histories in double on every frame.
class EnThresholdModel {
public:
    EnThresholdModel(std::size_t s, std::size_t l, double t) : shortLen(s), longLen(l), threshold(t) {}

    // Each frame enters the short history, but only loud ones enter the long history, so pauses do
    // not pull down the loudness that the gate compares against.
    double feed(const std::vector<float>& frame) {
        const double e = meanSquare(frame);
        shortHist.push_back(e);
        if (shortHist.size() > shortLen) {
            shortHist.pop_front();
        }
        // The frame is judged by its share of the short window. With 10 frames and a threshold of
        // 1000 it needs an energy of 10000, which level 20 cannot reach, as its energy is at most
        // 400.
        if (e / static_cast<double>(shortLen) >= threshold) {
            longHist.push_back(e);
            if (longHist.size() > longLen) {
                longHist.pop_front();
            }
        }
        // Without a loud frame there is nothing to compare with, so the signal passes; this also
        // keeps the long mean from dividing by zero.
        if (longHist.empty()) {
            return 1.0;
        }
        // The divisor is the full window even while it fills, so frames not yet seen count as
        // silence. A first loud frame of energy e gives e / 10, still above the upper bound of e /
        // 15, and the gate opens at once.
        const double shortMean = std::accumulate(shortHist.begin(), shortHist.end(), 0.0) / shortLen;
        const double longMean = std::accumulate(longHist.begin(), longHist.end(), 0.0) / longHist.size();
        const double upper = longMean / 15.0;
        const double lower = longMean / 80.0;
        if (shortMean <= lower) {
            return 0.0;
        }
        if (shortMean >= upper) {
            return 1.0;
        }
        // The ramp runs from 0 at the lower bound to 1 at the upper, so squaring it leaves no jump
        // at either end.
        const double r = (shortMean - lower) / (upper - lower);
        return r * r;
    }

private:
    std::size_t shortLen;
    std::size_t longLen;
    double threshold;
    std::deque<double> shortHist;
    std::deque<double> longHist;
};

}  // namespace

TEST(EnThreshold, FollowsIndependentModelOverLongSequences) {
    // 10 short frames and 4000 ms of 10 ms frames, as the processors build it.
    EnThreshold gate(10, 400, 1000.0f);
    EnThresholdModel model(10, 400, 1000.0);
    int zeros = 0;
    int ones = 0;
    int ramps = 0;
    for (const auto& frame : frameSequence(3, 3000, 160)) {
        // The gain is set here and used by applyEnThreshold below, so this call has to come first.
        const float gain = gate.setCurrentData(frame);
        const double expected = model.feed(frame);
        ASSERT_NEAR(gain, expected, 1e-5);
        zeros += gain == 0.0f;
        ones += gain == 1.0f;
        ramps += gain > 0.0f && gain < 1.0f;

        std::vector<float> applied = frame;
        EXPECT_TRUE(gate.applyEnThreshold(applied));
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Exact equality works because the expected sample uses the gate's own returned gain,
            // not the model's.
            ASSERT_EQ(applied[i], gain == 1.0f ? frame[i] : gain == 0.0f ? 0.0f : frame[i] * gain);
        }
    }
    // Without these counts the comparison could pass on a sequence that never reached one of the
    // three outcomes.
    EXPECT_GT(zeros, 0);
    EXPECT_GT(ones, 0);
    EXPECT_GT(ramps, 0);
}

TEST(EnThreshold, UnityBeforeLoudFramesZeroAfterSilenceAndSquaredRamp) {
    // The quiet energy is 4, and 4 / 3 is far below 100, so the long history stays empty.
    EnThreshold quietOnly(3, 5, 100.0f);
    std::vector<float> quiet(4, 2.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(quietOnly.setCurrentData(quiet), 1.0f);
    }
    quietOnly.applyEnThreshold(quiet);
    EXPECT_EQ(quiet, std::vector<float>(4, 2.0f));

    // One loud frame of energy 1200 sets A = 80 and B = 15; a frame of energy
    // 47.5 (halfway) gives ((47.5 - 15) / 65)^2 = 0.25.
    EnThreshold gate(1, 1, 100.0f);
    EXPECT_EQ(gate.setCurrentData({40.0f, 40.0f, 40.0f, 0.0f}), 1.0f);
    // The energy is 190 / 4 = 47.5, below the threshold of 100, so it replaces the short history
    // while the long one stays at 1200.
    EXPECT_EQ(gate.setCurrentData({13.0f, 4.0f, 2.0f, 1.0f}), 0.25f);
    std::vector<float> frame{4.0f, -8.0f};
    gate.applyEnThreshold(frame);
    EXPECT_EQ(frame, (std::vector<float>{1.0f, -2.0f}));
    // A short mean of 0 lies under the lower bound of 15 and closes the gate. The frame length may
    // change from call to call.
    EXPECT_EQ(gate.setCurrentData({0.0f, 0.0f}), 0.0f);
    frame = {4.0f, -8.0f};
    gate.applyEnThreshold(frame);
    EXPECT_EQ(frame, (std::vector<float>{0.0f, 0.0f}));
}

TEST(EnThreshold, EmptyFrameChangesNothingAndZeroLengthsAreRefused) {
    EnThreshold gate(1, 1, 100.0f);
    gate.setCurrentData({40.0f, 40.0f, 40.0f, 0.0f});
    EXPECT_EQ(gate.setCurrentData({13.0f, 4.0f, 2.0f, 1.0f}), 0.25f);
    // An empty frame returns the previous gain. The repeat below would differ if a 0 / 0 energy
    // had entered a running sum.
    EXPECT_EQ(gate.setCurrentData({}), 0.25f);
    EXPECT_EQ(gate.setCurrentData({13.0f, 4.0f, 2.0f, 1.0f}), 0.25f);  // sums not poisoned

    EXPECT_THROW(EnThreshold(0, 5, 1.0f), QimInvalidParameterException);
    EXPECT_THROW(EnThreshold(5, 0, 1.0f), QimInvalidParameterException);
}

TEST(MeanEnergy, RingOfLoudFramesOverwritesInitialValueFirst) {
    // The ring has 3 slots, takes energies from 0.5 up and starts with one entry of 5. The frames
    // have energies 1, 2 and 3, so the means are (5 + 1) / 2, then (5 + 1 + 2) / 3, and then the
    // third frame replaces the 5.
    MeanEnergy me(99, 3, 0.5f, 5.0f, 0.0f, 0.0f);
    const std::vector<float> e1{1.0f};
    const std::vector<float> e2{2.0f, 0.0f};
    const std::vector<float> e3{3.0f, 0.0f, 0.0f};
    const std::vector<float> quiet{0.5f};
    EXPECT_FLOAT_EQ(me.setCurrentData(e1.data(), e1.size()), 3.0f);
    EXPECT_FLOAT_EQ(me.setCurrentData(e2.data(), e2.size()), 8.0f / 3.0f);
    EXPECT_FLOAT_EQ(me.setCurrentData(e3.data(), e3.size()), 2.0f);  // {3, 1, 2}
    // An energy of 0.25 is under the limit, so the ring and its mean stay as they were.
    EXPECT_FLOAT_EQ(me.setCurrentData(quiet.data(), quiet.size()), 2.0f);
    EXPECT_FLOAT_EQ(me.setCurrentData(e3.data(), e3.size()), 8.0f / 3.0f);  // {3, 3, 2}
    EXPECT_DOUBLE_EQ(me.calculateMeanEnergy(e2.data(), e2.size()), 2.0);

    // An empty frame has no energy to enter the ring.
    EXPECT_FLOAT_EQ(me.setCurrentData(nullptr, 0), 8.0f / 3.0f);
    EXPECT_THROW(MeanEnergy(1, 0, 0.5f, 5.0f, 0.0f, 0.0f), QimInvalidParameterException);
}

TEST(MeanEnergy, MatchesModelOverLongSequence) {
    MeanEnergy me(0, 50, 1000.0f, 7.0f, 0.0f, 0.0f);
    // The initial value occupies the first slot, which is also the first to be overwritten once
    // the ring holds 50 entries.
    std::vector<double> ring{7.0};
    std::size_t next = 0;
    for (const auto& frame : frameSequence(9, 800, 160)) {
        const double e = meanSquare(frame);
        if (e >= 1000.0) {
            if (ring.size() < 50) {
                ring.push_back(e);
            } else {
                // Replacing in place keeps the slot order. Rounding depends on the order of
                // additions, so a queue with the same values could miss the exact match below.
                ring[next] = e;
                next = (next + 1) % 50;
            }
        }
        const double sum = std::accumulate(ring.begin(), ring.end(), 0.0);
        // Same additions in the same order: the same float.
        ASSERT_EQ(me.setCurrentData(frame.data(), frame.size()), static_cast<float>(sum / ring.size()));
    }
}

TEST(MeanEnergy, FreezeHysteresisAndFrozenEnergyReuse) {
    // The last two arguments bound the hysteresis: energy of 10 or more clears the flag, 2 or less
    // sets it.
    MeanEnergy me(0, 4, 0.0f, 0.0f, 10.0f, 2.0f);
    struct Step {
        float amplitude;
        bool frozen;
    };
    // Energies between the thresholds keep the flag.
    const Step steps[] = {{1.0f, true}, {std::sqrt(5.0f), true}, {std::sqrt(10.0f), false},
                          {std::sqrt(5.0f), false}, {std::sqrt(2.0f), true}};
    // The samples of a frame are equal, so its energy is the amplitude squared: about 1, 5, 10, 5
    // and 2. The two frames of 5 expect different flags, which shows that the result depends on
    // the one before.
    for (const auto& s : steps) {
        const std::vector<float> frame(8, s.amplitude);
        EXPECT_EQ(me.getFreezeStatus(frame.data(), frame.size()), s.frozen) << s.amplitude;
    }
    // With both thresholds set, the energy measured by getFreezeStatus is used
    // and the frame handed over is not read.
    const std::vector<float> loud(8, 3.0f);
    // This energy of 9 replaces the last measurement. The measurements in the loop did not enter
    // the ring, which still holds only its initial 0.
    me.getFreezeStatus(loud.data(), loud.size());
    EXPECT_FLOAT_EQ(me.setCurrentData(nullptr, 0), 4.5f);  // ring {0, 9}
}

namespace {

// Expected gain from the frame-to-reference energy ratio, averaged over a window that can change
// size, and a slowly adapting level.
class BackgroundSpeakerModel {
public:
    BackgroundSpeakerModel(double low, double high, std::size_t maxW, std::size_t minW, double c, bool adaptive,
                           double d, const std::vector<float>& ref)
        : low(low), high(high), maxW(maxW), minW(minW), adaptive(adaptive), hist(maxW, 1.0), window(maxW) {
        // The smoothing factor: 0.5 and 10 give 1 - 1 / 100 = 0.99.
        alpha = 1.0 - 1.0 / (c * 2000.0 / d);
        // Multiplying by the length turns the mean back into a sum of squares. It divides each
        // frame's sum later, so it must not be zero.
        refEnergy = meanSquare(ref) * ref.size();
    }

    double gain(const std::vector<float>& frame) {
        // The history stays at maxW entries even when the window is shorter, so a growing window
        // takes in real past frames.
        hist.pop_front();
        hist.push_back(meanSquare(frame) * frame.size() / refEnergy);
        const double m = std::accumulate(hist.end() - static_cast<long>(window), hist.end(), 0.0) / window;
        // A louder frame raises m and lowers x. With level 1 and m = 1, x is 10 log10(1 / 2),
        // about -3.01.
        const double x = 10.0 * std::log10(level / (1.0 + m));
        // The exponent is 0 at low and -6 at high, and keeps falling beyond it. With bounds of -3
        // and 3, x = 0 gives -3, a gain of 0.001.
        const double p = x >= low ? (x - low) * -60.0 / (high - low) / 10.0 : 0.0;
        // The level follows m only while the gain is 1, and the new level counts from the next
        // frame.
        if (x < low) {
            level = m * (1.0 - alpha) + level * alpha;
        }
        if (adaptive) {
            // The window moves by one frame per call, between minW and maxW, after the gain has
            // been worked out.
            if (x > high) {
                window -= window > minW ? 1 : 0;
            } else {
                window += window < maxW ? 1 : 0;
            }
        }
        return std::pow(10.0, p);
    }

private:
    double low, high;
    std::size_t maxW, minW;
    bool adaptive;
    std::deque<double> hist;
    std::size_t window;
    double level = 1.0;
    double alpha;
    double refEnergy;
};

}  // namespace

TEST(BackgroundSpeakerFix, FollowsIndependentModel) {
    std::vector<float> reference(320);
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // The phase reaches about 6.25, just short of a full turn, so the reference is one smooth
        // hump from 0 to 1 and back.
        reference[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 0.0196f);
    }
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive);
        BackgroundSpeakerFix fix(-3.0f, 3.0f, 20, 5, 0.5f, adaptive, 10, reference);
        BackgroundSpeakerModel model(-3.0, 3.0, 20, 5, 0.5, adaptive, 10.0, reference);
        int attenuated = 0;
        int untouched = 0;
        for (const auto& frame : frameSequence(21, 1500, 160)) {
            std::vector<float> out = frame;
            // Scale to the reference's range so the ratio moves around 1.
            for (float& v : out) {
                v /= 1000.0f;
            }
            // frameCompute works in place, so the model needs the input as it was.
            const std::vector<float> in = out;
            EXPECT_TRUE(fix.frameCompute(out));
            const double g = model.gain(in);
            for (std::size_t i = 0; i < in.size(); ++i) {
                // Silent samples cannot reveal the gain, though their frames still advance both
                // states.
                if (in[i] != 0.0f) {
                    ASSERT_NEAR(out[i] / in[i], g, 1e-3 * g + 1e-9);
                }
            }
            attenuated += g < 0.999;
            // Below the lower threshold the exponent is exactly 0, so the gain is exactly 1.
            untouched += g == 1.0;
        }
        EXPECT_GT(attenuated, 0);
        EXPECT_GT(untouched, 0);
    }
}

TEST(BackgroundSpeakerFix, EqualThresholdsNeverGiveNaN) {
    // A frame equal to the reference with a one-frame window gives m = 1, so
    // x = 10 log10(1 / 2): exactly on both thresholds.
    const std::vector<float> reference{0.5f, -1.0f, 0.25f};
    // The thresholds coincide, so a ramp of (x - low) / (high - low) would be 0 / 0 here; the
    // frame is expected back unchanged.
    const float x = 10.0f * std::log10(1.0f / 2.0f);
    BackgroundSpeakerFix fix(x, x, 1, 1, 1.0f, false, 10, reference);
    std::vector<float> frame = reference;
    fix.frameCompute(frame);
    EXPECT_EQ(frame, reference);

    // Above both thresholds the gain falls to nothing, still a number.
    BackgroundSpeakerFix steep(-10.0f, -10.0f, 1, 1, 1.0f, false, 10, reference);
    frame = reference;
    // Here x is about 7 above a ramp of zero width, so the exponent runs to minus infinity and the
    // gain to 0.
    steep.frameCompute(frame);
    for (float v : frame) {
        EXPECT_FALSE(std::isnan(v));
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(BackgroundSpeakerFix, RefusesSilentReferenceAndEmptyWindow) {
    // Silent and empty references both have zero energy, which cannot serve as a divisor.
    EXPECT_THROW(BackgroundSpeakerFix(-3.0f, 3.0f, 4, 1, 1.0f, true, 10, std::vector<float>(8, 0.0f)),
                 QimInvalidParameterException);
    EXPECT_THROW(BackgroundSpeakerFix(-3.0f, 3.0f, 4, 1, 1.0f, true, 10, {}), QimInvalidParameterException);
    EXPECT_THROW(BackgroundSpeakerFix(-3.0f, 3.0f, 0, 0, 1.0f, true, 10, {1.0f}), QimInvalidParameterException);

    // A minimum window of 0 never shrinks the average to no entries.
    BackgroundSpeakerFix fix(-30.0f, -20.0f, 2, 0, 1.0f, true, 10, {1.0f});
    // The ratios are 0 and 1, so x stays at about -3 or higher, above the upper threshold of -20.
    // Each call therefore pushes the window towards its minimum.
    for (int i = 0; i < 10; ++i) {
        std::vector<float> frame{0.0f, 0.0f};
        fix.frameCompute(frame);
        // A sample of 1 comes back as the gain itself, so a NaN in the state would show here.
        std::vector<float> probe{1.0f};
        fix.frameCompute(probe);
        EXPECT_FALSE(std::isnan(probe[0]));
    }
    // An empty frame leaves the state usable.
    std::vector<float> empty;
    fix.frameCompute(empty);
    std::vector<float> probe{1.0f};
    fix.frameCompute(probe);
    EXPECT_FALSE(std::isnan(probe[0]));
}
