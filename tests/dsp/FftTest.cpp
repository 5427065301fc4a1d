/*
 * Checks real-input FFTs at two levels: Fft, which sizes its output itself, and the lower Dfti
 * back end, whose callers bring buffers that are already large enough. Results are held against a
 * slow double-precision DFT for accuracy and against the per-call FFTW helpers for bit equality.
 * Failure tests run a call through thrownText and compare its message with one built by fullText,
 * so a changed message, function name or line argument can show up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/QimException.h"
#include "dsp/Dfti.h"
#include "dsp/Fft.h"
#include "dsp/PerCallFft.h"

using TOLVA::COMMON::QimException;
using TOLVA::DSP::Dfti;
using TOLVA::DSP::Fft;
using Spectrum = std::vector<std::complex<float>>;

namespace {

// The generator is seeded on each call, so equal arguments give the same signal within one build
// and a failure can be repeated.
std::vector<float> randomSignal(std::size_t n, unsigned seed, float amplitude = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// Sums the DFT definition directly, at quadratic cost. Bins up to n / 2 are enough, because the
// remaining bins of a real signal are complex conjugates of these.
std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n in integers keeps the angle within one turn without
            // rounding: for n = 8, k = 3, t = 5 the product 15 becomes 7, the same point on the
            // circle.
            const double angle = -2.0 * M_PI * static_cast<double>((k * t) % n) / static_cast<double>(n);
            acc += static_cast<double>(x[t]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        out[k] = acc;
    }
    return out;
}

// Builds the expected text through the exception class itself, so the tests don't depend on how it
// lays out its fields. The constructor takes the message first, unlike this helper.
std::string fullText(const char* file, int line, const char* function, const char* message) {
    return QimException(message, file, line, function).what();
}

// Other exception types pass through and fail the test. The fixed text returned when nothing is
// thrown matches none of the expected messages.
template <typename F>
std::string thrownText(F&& f) {
    try {
        f();
    } catch (const QimException& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Sizes the processors transform: two frames at the model rates, and powers of two.
const std::vector<std::size_t> kEngineSizes = {8,   160, 256, 320, 384, 480,  512,  640,
                                               768, 882, 960, 1024, 1280, 1536, 1920, 2048};

}  // namespace

TEST(Fft, ForwardMatchesDoublePrecisionDftAndResizesOutput) {
    // The odd length 15 is included because the forward direction accepts it, giving 15 / 2 + 1 =
    // 8 bins.
    for (std::size_t n : {8u, 256u, 320u, 512u, 960u, 15u}) {
        SCOPED_TRACE(n);
        const auto x = randomSignal(n, static_cast<unsigned>(n));
        const auto ref = naiveDft(x);
        // The sum of absolute samples bounds the magnitude of every bin, so a tolerance scaled by
        // it suits both short and long signals.
        double l1 = 0.0;
        for (float v : x) {
            l1 += std::fabs(v);
        }
        Fft fft(n);
        // The output starts empty, too short or too long, filled with 9s, so a missed resize or a
        // bin left unwritten is noticed.
        for (std::size_t before : {std::size_t{0}, std::size_t{3}, n + 50}) {
            Spectrum out(before, {9.0f, 9.0f});
            fft.computeForward(x, out);
            ASSERT_EQ(out.size(), n / 2 + 1);
            for (std::size_t k = 0; k < out.size(); ++k) {
                EXPECT_NEAR(out[k].real(), ref[k].real(), 2e-6 * l1) << "k=" << k;
                EXPECT_NEAR(out[k].imag(), ref[k].imag(), 2e-6 * l1) << "k=" << k;
            }
        }
    }
}

TEST(Fft, RoundTripAndConstantSignal) {
    for (std::size_t n : {8u, 256u, 320u, 512u, 960u}) {
        SCOPED_TRACE(n);
        Fft fft(n);
        // Samples span the 16-bit range, so the tolerance below is scaled by the same 32768 and
        // comes to about 0.066.
        const auto x = randomSignal(n, 7, 32768.0f);
        Spectrum spectrum;
        std::vector<float> back(3, 1.0f);
        fft.computeForward(x, spectrum);
        // FFTW's inverse is unnormalised, so getting x back requires computeBackward to divide by
        // n as well.
        fft.computeBackward(spectrum, back);
        ASSERT_EQ(back.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(back[i], x[i], 32768.0f * 2e-6f) << "i=" << i;
        }

        // A constant puts all its energy in bin 0, where the samples simply add up: 0.25 * 960 =
        // 240 for the longest length. The other bins must cancel to nearly zero.
        const std::vector<float> constant(n, 0.25f);
        fft.computeForward(constant, spectrum);
        EXPECT_FLOAT_EQ(spectrum[0].real(), 0.25f * static_cast<float>(n));
        for (std::size_t k = 1; k < spectrum.size(); ++k) {
            EXPECT_NEAR(std::abs(spectrum[k]), 0.0f, 1e-5f) << "k=" << k;
        }
    }
}

TEST(Fft, KeptPlansGiveTheSameBitsAsPlanningPerCall) {
    for (std::size_t n : kEngineSizes) {
        SCOPED_TRACE(n);
        Fft fft(n);
        for (unsigned seed = 0; seed < 3; ++seed) {
            const auto x = randomSignal(n, seed * 1000 + static_cast<unsigned>(n), 32768.0f);
            Spectrum ours;
            Spectrum ref;
            fft.computeForward(x, ours);
            TolvaTest::perCallForward(x, ref);
            // The sizes must agree before memcmp, which reads ref.size() elements from both
            // buffers. Comparing bytes is stricter than comparing floats, since it also tells -0
            // from 0.
            ASSERT_EQ(ours.size(), ref.size());
            ASSERT_EQ(std::memcmp(ours.data(), ref.data(), ref.size() * sizeof(ref[0])), 0);

            std::vector<float> oursBack;
            std::vector<float> refBack;
            // Both inverse transforms start from the same reference spectrum, so a mismatch here
            // belongs to the backward path alone.
            fft.computeBackward(ref, oursBack);
            TolvaTest::perCallBackward(ref, refBack);
            ASSERT_EQ(oursBack.size(), refBack.size());
            ASSERT_EQ(std::memcmp(oursBack.data(), refBack.data(), refBack.size() * sizeof(float)), 0);
        }
    }
}

TEST(Fft, WrongSizesFailWithPositionAndLeaveOutputAlone) {
    Fft fft(8);
    Spectrum spectrum(2, {1.0f, 2.0f});
    std::vector<float> signal(3, 4.0f);
    // The line numbers 35 and 47 are arguments of the expected exceptions, so they must be kept in
    // step with what Fft reports.
    const std::string forward = fullText("tolva_dsp_fft", 35, "computeForward", "Wrong input size");
    const std::string backward = fullText("tolva_dsp_fft", 47, "computeBackward", "Wrong input size");

    // One sample too few and one too many are both refused: the input length must equal the
    // planned 8, not merely reach it.
    EXPECT_EQ(thrownText([&] { fft.computeForward(std::vector<float>(7), spectrum); }), forward);
    EXPECT_EQ(thrownText([&] { fft.computeForward(std::vector<float>(9), spectrum); }), forward);
    // The two-element output has kept its size and values, so the input check has to come before
    // the resize.
    EXPECT_EQ(spectrum, Spectrum(2, {1.0f, 2.0f}));
    // Length 8 needs 8 / 2 + 1 = 5 bins; four bins and an empty spectrum both fail.
    EXPECT_EQ(thrownText([&] { fft.computeBackward(Spectrum(4), signal); }), backward);
    EXPECT_EQ(thrownText([&] { fft.computeBackward(Spectrum(), signal); }), backward);
    EXPECT_EQ(signal, std::vector<float>(3, 4.0f));

    // Odd lengths transform forward but can never go back.
    Fft odd(9);
    // Nine samples give 5 bins, but 5 bins stand for 2 * (5 - 1) = 8 samples and 6 bins for 10, so
    // neither count leads back to 9.
    odd.computeForward(std::vector<float>(9, 1.0f), spectrum);
    EXPECT_EQ(spectrum.size(), 5u);
    EXPECT_EQ(thrownText([&] { odd.computeBackward(spectrum, signal); }), backward);
    EXPECT_EQ(thrownText([&] { odd.computeBackward(Spectrum(6), signal); }), backward);
}

TEST(Dfti, BackEndChecksSizesNullsAndMissingPlans) {
    const char* file = "tolva_dsp_dftfftw";
    Dfti dfti;
    dfti.initialize({0, {8}});
    std::vector<float> in(8, 1.0f);
    Spectrum bins(5);
    // Unlike Fft, this level doesn't resize: a short output is an error, reported with the same
    // text as a wrong input.
    EXPECT_EQ(thrownText([&] {
                  Spectrum shortBins(4);
                  dfti.computeForward(in, shortBins);
              }),
              fullText(file, 192, "computeForward", "Wrong input size"));
    EXPECT_EQ(thrownText([&] { dfti.computeForward(std::vector<float>(7), bins); }),
              fullText(file, 192, "computeForward", "Wrong input size"));
    EXPECT_EQ(thrownText([&] { dfti.computeBackward(Spectrum(4), in); }),
              fullText(file, 234, "computeBackward", "Wrong input size"));
    EXPECT_EQ(thrownText([&] {
                  std::vector<float> shortOut(7);
                  dfti.computeBackward(bins, shortOut);
              }),
              fullText(file, 234, "computeBackward", "Wrong input size"));

    // The standard lets an array of std::complex<float> be accessed as pairs of floats, real part
    // first, which is the form the descriptor takes.
    float(*raw)[2] = reinterpret_cast<float(*)[2]>(bins.data());
    EXPECT_EQ(thrownText([&] { dfti.descriptor().computeForwardProcess(nullptr, raw); }),
              fullText(file, 59, "computeForwardProcess", "Input is null"));
    EXPECT_EQ(thrownText([&] { dfti.descriptor().computeForwardProcess(in.data(), nullptr); }),
              fullText(file, 63, "computeForwardProcess", "Output is null"));

    // FFTW has no plan for a zero length.
    Dfti empty;
    // Initialising with length zero doesn't throw; the absent plan is reported when a transform is
    // run. Both pointers below are valid, so the null checks pass and the plan check is reached.
    empty.initialize({0, {0}});
    EXPECT_EQ(thrownText([&] { empty.descriptor().computeForwardProcess(in.data(), raw); }),
              fullText(file, 78, "computeForwardProcess", "fftw handle is null"));
    std::vector<float> none;
    // One bin and no samples are the matching sizes for length 0, which gets this call past the
    // size check.
    EXPECT_EQ(thrownText([&] { empty.computeBackward(Spectrum(1), none); }),
              fullText(file, 249, "computeBackward", "fftw handle is null"));
}

TEST(Dfti, ConfigureAcceptsOnlyKnownParamsAndAppliesWholeSets) {
    using Names = Dfti::Params::Names;
    const char* file = "tolva_dsp_dftfftw";
    Dfti dfti;
    dfti.initialize({0, {8}});

    Dfti::Params badInt;
    // Length is acceptable by itself and Precision is not. Pairing them shows whether a refused
    // set leaves part of itself behind.
    badInt.integers[Names::Length] = 16;
    badInt.integers[Names::Precision] = 1;
    EXPECT_EQ(thrownText([&] { dfti.configure(badInt); }),
              fullText(file, 151, "configure", "DftFftw does not support int params yet."));
    Dfti::Params badPointer;
    badPointer.integers[Names::Length] = 16;
    badPointer.pointers[Names::BackwardScale] = nullptr;
    EXPECT_EQ(thrownText([&] { dfti.configure(badPointer); }),
              fullText(file, 178, "configure", "DftFftw does not support blob params yet."));
    // Both refused sets asked for length 16, yet the length is still 8: a set is checked in full
    // before it takes effect.
    EXPECT_EQ(dfti.descriptor().length, 8);

    // Settings and reals are not read; accepted integers and pointers apply together.
    Dfti::Params good;
    good.settings[Names::Placement] = Dfti::Params::Config::InPlace;
    good.reals[Names::BackwardScale] = 3.0;
    good.integers[Names::Length] = 16;
    // Dimension is accepted, but the result below still equals a one-dimensional transform of 16
    // samples.
    good.integers[Names::Dimension] = 5;
    good.pointers[Names::InputStrides] = nullptr;
    good.pointers[Names::OutputStrides] = nullptr;
    dfti.configure(good);
    EXPECT_EQ(dfti.descriptor().length, 16);
    EXPECT_EQ(dfti.descriptor().numberOfTransforms, 1);

    const auto x = randomSignal(16, 3);
    // The output must be sized beforehand, at 16 / 2 + 1 = 9 bins.
    Spectrum ours(9);
    Spectrum ref;
    dfti.computeForward(x, ours);
    TolvaTest::perCallForward(x, ref);
    EXPECT_EQ(ours, ref);
}

TEST(Dfti, SeveralTransformsNeedRoomForAllOfThem) {
    using Names = Dfti::Params::Names;
    Dfti dfti;
    dfti.initialize({0, {8}});
    Dfti::Params two;
    two.integers[Names::NumberOfTransforms] = 2;
    dfti.configure(two);

    // A buffer sized for one transform is refused instead of overrun.
    Spectrum one(5);
    EXPECT_THROW(dfti.computeForward(std::vector<float>(8), one), QimException);

    const auto a = randomSignal(8, 1);
    const auto b = randomSignal(8, 2);
    // Signals lie back to back, samples 0-7 and 8-15, and their spectra follow the same way in
    // bins 0-4 and 5-9.
    std::vector<float> both(a);
    both.insert(both.end(), b.begin(), b.end());
    Spectrum out(10);
    dfti.computeForward(both, out);
    Spectrum refA;
    Spectrum refB;
    TolvaTest::perCallForward(a, refA);
    TolvaTest::perCallForward(b, refB);
    // A tolerance is used instead of bit equality, since a plan for two transforms may order its
    // arithmetic differently from a plan for one.
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(std::abs(out[k] - refA[k]), 0.0f, 1e-5f);
        EXPECT_NEAR(std::abs(out[5 + k] - refB[k]), 0.0f, 1e-5f);
    }
}

TEST(Dfti, RawArraysOfAnyAlignmentGiveTheSameSpectrum) {
    Fft fft(256);
    Dfti dfti;
    dfti.initialize({0, {256}});
    const auto x = randomSignal(256, 11);
    Spectrum expected;
    fft.computeForward(x, expected);

    // Starting one float in moves the data 4 bytes off the vector's own alignment. SIMD plans can
    // depend on alignment, so code that reuses a plan on caller arrays has to allow for this.
    std::vector<float> shiftedIn(257 + 1);
    std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
    std::vector<float> shiftedOut(2 * 129 + 1);
    dfti.descriptor().computeForwardProcess(shiftedIn.data() + 1, reinterpret_cast<float(*)[2]>(shiftedOut.data() + 1));
    // Bin k sits at floats 1 + 2k and 2 + 2k; the last bin, 128, ends at index 258, the final
    // element of the buffer.
    for (std::size_t k = 0; k < 129; ++k) {
        EXPECT_EQ(shiftedOut[1 + 2 * k], expected[k].real());
        EXPECT_EQ(shiftedOut[2 + 2 * k], expected[k].imag());
    }
}
