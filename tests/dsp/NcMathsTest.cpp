#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/BandResizing.h"
#include "audio/FrameArithmetic.h"
#include "audio/MaskShaping.h"
#include "audio/OutputLevel.h"
#include "audio/SessionGeometry.h"
#include "audio/SpectralFeatures.h"
#include "audio/StatisticsTransform.h"
#include "common/QimException.h"
#include "containers/CyclicBlockData.h"

using namespace TOLVA::Audio::Manipulators;
using TOLVA::Audio::SamplingRate;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::COMMON::QimOutOfRangeException;
using TOLVA::COMMON::QimRuntimeErrorException;

TEST(FrameArithmetic, SampleCountsAndDelayTable) {
    EXPECT_EQ(getSampleCount(10, 44100), 441u);
    EXPECT_EQ(getSampleCount(10, 16000), 160u);
    EXPECT_EQ(getSampleCount(32, 22050), 705u);  // 705.6 truncated
    EXPECT_EQ(getSampleCount(0, 48000), 0u);

    const size_t inputs[] = {10, 15, 20, 30, 32, 40};
    const size_t table[3][6] = {{10, 15, 10, 10, 18, 10}, {25, 15, 25, 15, 29, 25}, {31, 28, 28, 30, 16, 28}};
    const size_t models[] = {20, 30, 32};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < 6; ++c) {
            EXPECT_EQ(calcDelay(inputs[c], models[r], 1000), table[r][c]) << models[r] << "/" << inputs[c];
            EXPECT_EQ(calcDelay(inputs[c], models[r], 44100), table[r][c] * 44100 / 1000);
        }
    }
    EXPECT_EQ(calcDelay(10, 32, 16000), 496u);
    EXPECT_EQ(calcDelay(30, 20, 16000), 160u);
    EXPECT_EQ(calcDelay(25, 20, 16000), 0u);
    EXPECT_EQ(calcDelay(10, 10, 16000), 0u);
}

// With half-overlapping hops, every delay of the table completes its output except a
// 32 ms model on 15 ms frames; a model frame outside the table never does.
TEST(FrameArithmetic, TheDelayTableCompletesItsOutputButForOneEntry) {
    const size_t inputs[] = {10, 15, 20, 30, 32, 40};
    for (size_t rate : {8000, 16000, 48000}) {
        for (size_t model : {20, 30, 32}) {
            const size_t step = model * rate / 1000 / 2;
            for (size_t input : inputs) {
                const bool complete = calcDelay(input, model, rate) >= minimumCompleteDelay(input * rate / 1000, step);
                EXPECT_EQ(complete, !(model == 32 && input == 15)) << rate << " Hz, " << model << "/" << input;
            }
        }
        for (size_t model : {10, 16, 40}) {
            EXPECT_LT(calcDelay(10, model, rate), minimumCompleteDelay(10 * rate / 1000, model * rate / 1000 / 2));
        }
    }
    EXPECT_EQ(minimumCompleteDelay(160, 256), 480u);  // 2 x 256 - gcd(160, 256)
    EXPECT_EQ(incompleteOutputReason(32, 15, 448, 496),
              "a 32 ms model frame on 15 ms stream frames has a delay of 448 samples, fewer than the 496 that complete "
              "its output to within -60 dB.");
}

// A delay short of complete is accepted while the samples it reads early miss only the
// start of the next hop, where the two Vorbis windows weigh at most 2^-10. Of the
// table's incomplete geometries only the two at 88.2 kHz that miss about 1 ms qualify
// (what that costs on a loud input is measured in the cleaner's tests); the next
// closest, 32 ms on 30 ms frames at 88.2 kHz, reads 175 samples (2 ms) early, and 32 ms
// on 15 ms frames 3 ms.
TEST(FrameArithmetic, OnlyDelaysWithinTheWindowsEdgeAreAccepted) {
    struct Case {
        size_t rate, model, input;
        bool accepted;
    };
    for (const Case& c : {Case{88200, 32, 10, true}, Case{88200, 30, 32, true}, Case{88200, 32, 30, false},
                          Case{48000, 32, 15, false}, Case{8000, 32, 15, false}, Case{44100, 20, 32, false}}) {
        const size_t n = c.model * c.rate / 1000;
        const size_t accepted = minimumAcceptedDelay(c.input * c.rate / 1000, n / 2, n);
        EXPECT_EQ(calcDelay(c.input, c.model, c.rate) >= accepted, c.accepted) << c.rate << " Hz, " << c.model << "/" << c.input;
        EXPECT_LE(accepted, minimumCompleteDelay(c.input * c.rate / 1000, n / 2));
    }
    // The window's first sample weighs nothing: even a tiny frame may read it early.
    EXPECT_EQ(minimumAcceptedDelay(8, 8, 16), minimumCompleteDelay(8, 8) - 1);
}

// The open's proof of a session's geometry. Conversions between frames whose lengths
// stand for the rates are exact (441 samples at 44.1 kHz become 110 at 11025 Hz and
// back, where a product with the factor in floating point falls one short); an output
// read that needs a tail runs dry where the frame path does: the deep filter's 32 ms
// frame at 88.2 kHz with the table's delay at frame 714 (7.14 s) of its 1411-frame cycle.
TEST(SessionGeometry, ProvesFrameLengthsAndEveryOutputReadOfACycle) {
    using TOLVA::Audio::geometryFault;
    using TOLVA::Audio::SessionGeometry;
    const auto pair = [](size_t streamRate, size_t modelRate, size_t modelMs, size_t delay, size_t tail) {
        const size_t d = modelRate / 100;
        const size_t step = modelMs * modelRate / 1000 / 2;
        return SessionGeometry{streamRate, 10, streamRate / 100, streamRate / 100, modelRate, modelMs, d, step, delay, tail};
    };
    for (const size_t stream : {8000, 16000, 24000, 32000, 44100, 48000, 88200, 96000}) {
        for (const size_t model : {11025, 12300, 22000, 48000}) {
            EXPECT_EQ(geometryFault(pair(stream, model, 20, calcDelay(10, 20, model), 0)), std::nullopt)
                << stream << " Hz stream, " << model << " Hz model";
        }
        EXPECT_EQ(geometryFault(pair(stream, 88200, 32, 2734, 0)), std::nullopt);  // reads a frame, no tail
        EXPECT_EQ(geometryFault(pair(stream, 88200, 32, 2821, 1411)), std::nullopt);
        EXPECT_EQ(geometryFault(pair(stream, 88200, 32, 2734, 1411)),
                  "a 32 ms model frame at 88200 Hz on 10 ms stream frames at " + std::to_string(stream) +
                      " Hz: frame 714 of its cycle of 1411 finds 2292 output samples, fewer than the 2293 it reads "
                      "and keeps.");
    }
}

TEST(FrameArithmetic, KnownSampleRatesOnly) {
    for (int rate : {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000}) {
        EXPECT_EQ(static_cast<int>(intToSampleRate(rate)), rate);
    }
    for (int rate : {0, -16000, 22050, 16001}) {
        try {
            intToSampleRate(rate);
            ADD_FAILURE() << rate;
        } catch (const QimRuntimeErrorException& e) {
            EXPECT_STREQ(e.what(), "Manipulators::intToSampleRate(): Unsupported sample rate.");
        }
    }
}

namespace {

// Band of every bin, from the octave description: the first n >> k bins alone,
// then octaves [s, 2s), [2s, 4s), ... split in bands of 2, 4, ... bins.
std::vector<size_t> bandOfBin(size_t n, size_t k) {
    std::vector<size_t> band(n);
    size_t kept = n >> k;
    for (size_t b = 0; b < kept; ++b) {
        band[b] = b;
    }
    size_t next = kept;
    size_t width = 2;
    for (size_t start = kept; start < n; start *= 2, width *= 2) {
        for (size_t b = start; b < std::min(n, 2 * start); b += width) {
            for (size_t i = b; i < std::min({n, b + width, 2 * start}); ++i) {
                band[i] = next;
            }
            ++next;
        }
    }
    return band;
}

}  // namespace

TEST(BandResizing, ReducerSumsOctaveBandsAndEnlargerSpreadsThemBack) {
    struct Case {
        size_t k;
        size_t reduced;
    };
    for (const Case c : {Case{1, 192}, Case{2, 128}, Case{3, 80}}) {
        SCOPED_TRACE(c.k);
        std::vector<float> bins(256);
        for (size_t i = 0; i < bins.size(); ++i) {
            bins[i] = static_cast<float>(i % 17) + 0.5f;
        }
        const auto band = bandOfBin(256, c.k);
        std::vector<float> bandSums(c.reduced, 0.0f);
        for (size_t i = 0; i < 256; ++i) {
            bandSums[band[i]] += bins[i];
        }

        std::vector<float> v = bins;
        vectorSizeReducer(v, c.k);
        ASSERT_EQ(v.size(), c.reduced);
        EXPECT_EQ(v, bandSums);

        vectorSizeEnlarger(v, c.k);
        ASSERT_EQ(v.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            EXPECT_EQ(v[i], bandSums[band[i]]) << "bin " << i;
        }
    }
}

TEST(BandResizing, ZeroKeepsAndLastGroupTakesWhatExists) {
    std::vector<float> v{1, 2, 3, 4, 5};
    vectorSizeReducer(v, 0);
    vectorSizeEnlarger(v, 0);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 5}));

    // n = 10, k = 1: five bins kept, then pairs, then the lone last bin.
    std::vector<float> w{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    vectorSizeReducer(w, 1);
    EXPECT_EQ(w, (std::vector<float>{1, 2, 3, 4, 5, 13, 17, 10}));

    std::vector<float> tiny{7};
    vectorSizeEnlarger(tiny, 3);  // 16 / 5 = 3 bins, all from the one band
    EXPECT_EQ(tiny, (std::vector<float>{7, 7, 7}));
    std::vector<float> empty;
    vectorSizeReducer(empty, 2);
    vectorSizeEnlarger(empty, 2);
    EXPECT_TRUE(empty.empty());
    std::vector<float> huge{1.0f};
    EXPECT_THROW(vectorSizeEnlarger(huge, 70), QimOutOfRangeException);
    vectorSizeReducer(huge, 70);  // no defined shift: nothing kept, the value summed alone
    EXPECT_EQ(huge, std::vector<float>{1.0f});
}

TEST(MaskShaping, AddNullsTable) {
    struct Case {
        size_t offset;
        int size;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {3, 8, {0, 0, 0, 1, 2, 3, 4, 0}},
        {6, 8, {0, 0, 0, 0, 0, 0, 1, 2}},
        {1, 3, {0, 1, 2}},
        {0, 2, {1, 2}},
        {0, 6, {1, 2, 3, 4, 0, 0}},
        {9, 4, {0, 0, 0, 0}},
        {2, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> v{1, 2, 3, 4};
        calcRmAddNulls(v, c.offset, 99, c.size);
        EXPECT_EQ(v, c.expected) << c.offset << "/" << c.size;
    }
    std::vector<float> v{1, 2};
    try {
        calcRmAddNulls(v, 0, 0, -1);
        ADD_FAILURE();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
    EXPECT_EQ(v, (std::vector<float>{1, 2}));
}

TEST(MaskShaping, PowRangesAndSpecialExponents) {
    const std::vector<float> base{1, 2, 3, 4};
    struct Case {
        float p;
        size_t start;
        size_t count;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {2.0f, 2, 0, {1, 2, 9, 16}},
        {2.0f, 0, 0, {1, 4, 9, 16}},
        {2.0f, 1, 2, {1, 4, 9, 4}},
        {0.0f, 1, 2, {1, 1, 1, 4}},
        {1.0f, 0, 0, {1, 2, 3, 4}},
        {0.5f, 3, 1, {1, 2, 3, 2}},
        {2.0f, 4, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<float> v = base;
        calcRmPow(v, c.p, c.start, c.count);
        EXPECT_EQ(v, c.expected) << c.p << " " << c.start << " " << c.count;
    }
    std::vector<float> v = base;
    EXPECT_THROW(calcRmPow(v, 2.0f, 3, 2), QimOutOfRangeException);
    EXPECT_THROW(calcRmPow(v, 2.0f, 5, 0), QimOutOfRangeException);
    EXPECT_EQ(v, base);
}

TEST(MaskShaping, SmoothingThresholdAndSoftSwitch) {
    std::vector<float> current{1.0f, 0.0f, 0.5f};
    calcRmSmooth({0.0f, 1.0f, 0.5f, 9.0f}, current, 0, 0.25f);
    EXPECT_EQ(current, (std::vector<float>{0.25f, 0.75f, 0.5f}));
    EXPECT_THROW(calcRmSmooth({1.0f}, current, 0, 0.5f), QimOutOfRangeException);

    std::vector<float> mask{0.1f, 0.5f, 0.6f, -0.2f};
    applyRmThreshold(mask, 0.5f);
    EXPECT_EQ(mask, (std::vector<float>{0.1f * (2.0f * 0.1f), 0.5f, 0.6f, -0.2f * (2.0f * -0.2f)}));

    std::vector<float> gains{0.0f, 0.001f, 0.05f, 0.5f, 1.0f};
    const std::vector<float> in = gains;
    calcRmSmoothModify(1.0, 3.0, 0.05, gains);
    for (size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        const double expected = x * x / (std::exp(-3.0 * (x - 0.05) / 0.05) + 1.0) + x / (std::exp((x - 0.05) / 0.05) + 1.0);
        EXPECT_EQ(gains[i], static_cast<float>(expected));
    }
    EXPECT_NEAR(gains[1], 0.001f, 0.0005f);  // well below c: about x
    EXPECT_NEAR(gains[4], 1.0f, 1e-6f);      // well above c: about x^2
    EXPECT_NEAR(gains[3], 0.25f, 1e-4f);
}

TEST(OutputLevel, VolumeAndClipFix) {
    std::vector<float> v{1.0f, -2.0f};
    inplaceVolumeUp(v, 50.0f);
    EXPECT_EQ(v, (std::vector<float>{1.5f, -3.0f}));

    struct Case {
        std::vector<float> in;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {{4, -20, 5}, {4, -20, 5}},  // the largest signed value is 5
        {{4, 20, 5}, {2, 10, 2.5f}},
        {{10, 3}, {10, 3}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> w = c.in;
        applyClipFix(w, 10.0f);
        EXPECT_EQ(w, c.expected);
    }
}

TEST(StatisticsTransform, ZeroToHundredScale) {
    for (int k : {1, 10, 20, 40}) {
        for (float c : {1.0f, 1e6f}) {
            EXPECT_EQ(energyTransformToStat(0.0, k, c), 0.0);
            EXPECT_NEAR(energyTransformToStat(c, k, c), 100.0, 1e-9);
            EXPECT_EQ(energyTransformToStat(4.0 * c, k, c), 100.0);
        }
    }
    const double mid = energyTransformToStat(0.5, 20, 1.0f);
    EXPECT_NEAR(mid, 20.0 * std::log10((std::pow(10.0, 5.0) - 1.0) * 0.5 + 1.0), 1e-12);
}

TEST(SpectralFeatures, MagnitudesLogsAndRanges) {
    const std::vector<std::complex<float>> spectrum{{3, 4}, {0, 1}, {-6, 8}, {1, 0}};
    std::vector<float> out{99, 99, 99, 99, 99};
    calcRescaleAbsAndFiltr(spectrum, out, 2.0f, 1, 3);
    EXPECT_EQ(out, (std::vector<float>{4.0f, 400.0f}));
    calcRescaleAbsAndFiltr(spectrum, out, 1.0f, 4, 4);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(calcRescaleAbsAndFiltr(spectrum, out, 1.0f, 2, 5), QimOutOfRangeException);
    EXPECT_THROW(calcRescaleAbsAndFiltr(spectrum, out, 1.0f, 3, 2), QimOutOfRangeException);

    calcAbsSquare(spectrum, out);
    EXPECT_EQ(out, (std::vector<float>{25, 1, 100, 1}));

    std::vector<float> v{0.0f, std::exp(1.0f) - 1.0f};
    calcLogPlusConst(v, 1.0f);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_NEAR(v[1], 1.0f, 1e-6f);
}

TEST(SpectralFeatures, NormalisationRepeatsStatisticsOverTheWindow) {
    // A history of two frames of three features, after some pushes.
    TOLVA::Containers::CyclicBlockData block(8);
    block.appendZeros(6);
    for (float f : {1.0f, 2.0f, 3.0f}) {
        block.advance(3);
        block.append(std::vector<float>{f, 2 * f, 3 * f});
    }
    std::vector<float> out;
    calcMinusMuDivSd(out, block, {1.0f, 2.0f, 3.0f}, {0.5f, 1.0f, 2.0f});
    EXPECT_EQ(out, (std::vector<float>{2.0f, 2.0f, 1.5f, 4.0f, 4.0f, 3.0f}));
    EXPECT_THROW(calcMinusMuDivSd(out, block, {}, {1.0f}), QimInvalidParameterException);
    EXPECT_THROW(calcMinusMuDivSd(out, block, {1.0f}, {}), QimInvalidParameterException);

    std::vector<float> v{3.0f, 5.0f, 7.0f};
    calcMinusMuDivSd(v, {1.0f, 1.0f}, {1.0f, 3.0f}, 1.0f);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 1.0f, 7.0f}));
    std::vector<float> w{3.0f, 5.0f};
    calcMinusMUDivSqrtSD(w, {1.0f, 1.0f}, {3.0f, 15.0f}, 1.0f);
    EXPECT_EQ(w, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_THROW(calcMinusMuDivSd(w, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 0.0f), QimOutOfRangeException);
    EXPECT_THROW(calcMinusMUDivSqrtSD(w, {1.0f, 1.0f}, {1.0f}, 0.0f), QimOutOfRangeException);
}
