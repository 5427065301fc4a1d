/*
 * The tests run deep-filter post-processing on seeded random spectra and check it against a filter
 * written out here in plain loops. A frame goes through the mask, then a multi-tap complex filter
 * on the lowest bins, then a blend by suppression level, and back to windowed samples. The
 * processor keeps two histories between calls, one for the output and one for the energy
 * calculation, so results depend on the order of frames and each test builds its own instances.
 * The remaining tests cover level limits, a filter with no bins, refused input and parameter
 * bounds.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "DfTestSupport.h"
#include "audio/frame_processors/nc/deep-filter-net/DfPostprocessor.h"
#include "common/QimException.h"
#include "support/TempDir.h"

using namespace TOLVA::Audio::NoiseCancellation;
using TOLVA::COMMON::QimInvalidParameterException;
using namespace dfnet_test;
using Complex = std::complex<float>;
using Spectrum = std::vector<Complex>;

namespace {

DfPostprocessorParams postParams(size_t frameLength, size_t numFreqs, size_t dfOrder) {
    DfPostprocessorParams p;
    p.frameLength = frameLength;
    p.numFreqs = numFreqs;
    p.dfOrder = dfOrder;
    return p;
}

// Products and sums are written out in float because some results are compared with EXPECT_EQ,
// where one differently rounded operation would fail the test.
Complex times(Complex x, Complex y) {
    return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// The deep filter written out frame by frame, kept apart from the engine's class:
// past masked frames are whole spectra, newest last.
struct ReferenceFilter {
    size_t numFreqs, order;
    std::deque<Spectrum> past;

    // Starts with order - 1 silent spectra, so the first frames are filtered against zeros.
    // Writing the bound as t + 1 < o keeps an order of 0 from wrapping around, as o - 1 would.
    ReferenceFilter(size_t bins, size_t nf, size_t o) : numFreqs(nf), order(o) {
        for (size_t t = 0; t + 1 < o; ++t) past.emplace_back(bins, Complex(0.0f, 0.0f));
    }

    // Returns the frame blended by level and advances the history, so it must run exactly once for
    // each frame the engine filters. Bins from numFreqs upwards keep their masked value, and since
    // the two blend weights add up to 1, the level hardly touches them beyond rounding.
    Spectrum apply(const Spectrum& x, const std::vector<float>& mask, const Spectrum& coefs, float level) {
        Spectrum masked(x.size());
        for (size_t k = 0; k < x.size(); ++k) masked[k] = {x[k].real() * mask[k], x[k].imag() * mask[k]};
        Spectrum filtered = masked;
        for (size_t j = 0; j < numFreqs; ++j) {
            Complex sum(0.0f, 0.0f);
            for (size_t t = 0; t < order; ++t) {
                // Tap t weights the frame order - 1 - t frames back.
                const Complex& value = (t + 1 == order) ? masked[j] : past[t][j];
                // Coefficients are grouped by tap, then by bin. With numFreqs 4 and order 3, bin 1
                // of the newest frame uses index 2 * 4 + 1 = 9 of 12.
                const Complex product = times(value, coefs[t * numFreqs + j]);
                sum = {sum.real() + product.real(), sum.imag() + product.imag()};
            }
            filtered[j] = sum;
        }
        // The masked frame is stored, not the filtered one, so the filter never feeds on its own
        // output. With order 1 the history is empty and pop_front would be undefined.
        if (order > 1) {
            past.pop_front();
            past.push_back(masked);
        }
        const float a = level / 100.0f;
        const float b = (100.0f - level) / 100.0f;
        Spectrum out(x.size());
        for (size_t k = 0; k < x.size(); ++k) {
            out[k] = {filtered[k].real() * a + masked[k].real() * b, filtered[k].imag() * a + masked[k].imag() * b};
        }
        return out;
    }
};

std::vector<float> randomMask(size_t n, unsigned seed) {
    auto m = randomSignal(n, 0.5f, seed);
    for (float& v : m) v += 0.5f;
    return m;
}

// Synthesis is the inverse transform followed by the window, hence the product in the comparison.
// The size assertion guards the indexing below; when it fails it leaves only this helper, and the
// calling test goes on.
void expectFrameNear(const std::vector<float>& actual, const Spectrum& spectrum, size_t n, const char* what) {
    const auto reference = naiveBackward(spectrum, n);
    const auto window = vorbisWindow(n);
    ASSERT_EQ(actual.size(), n) << what;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(actual[i], reference[i] * window[i], 1e-4) << what << " sample " << i;
    }
}

Spectrum lowest(const Spectrum& s, size_t count) { return {s.begin(), s.begin() + static_cast<long>(count)}; }

}  // namespace

TEST(DfPostprocessor, TwoTapFilterOnTheLowestBin) {
    DfPostprocessor post(postParams(8, 1, 2));
    const Spectrum previous = randomSpectrum(5, 10.0f, 1);
    const Spectrum current = randomSpectrum(5, 10.0f, 2);
    std::vector<float> ones(5, 1.0f);
    const Spectrum coefs = {{0.5f, -0.25f}, {2.0f, 1.0f}};
    Spectrum history(1, Complex(0.0f, 0.0f));
    Spectrum out;
    // The first call only fills the history. With a mask of ones the stored bin equals the input
    // exactly.
    post.applyDfOperation(previous, ones, coefs, 100.0f, history, out);
    EXPECT_EQ(history, lowest(previous, 1));

    // The older frame takes coefs[0] and the current one coefs[1]. Only bin 0 is filtered, so bins
    // 1 to 4 must come through bit for bit.
    post.applyDfOperation(current, ones, coefs, 100.0f, history, out);
    const Complex a = times(previous[0], coefs[0]);
    const Complex b = times(current[0], coefs[1]);
    EXPECT_EQ(out[0], Complex(a.real() + b.real(), a.imag() + b.imag()));
    for (size_t k = 1; k < 5; ++k) EXPECT_EQ(out[k], current[k]);
    EXPECT_EQ(history, lowest(current, 1));

    // A history of another length would take the filter past its coefficients.
    Spectrum longer(2, Complex(0.0f, 0.0f));
    EXPECT_EQ(messageOf<QimInvalidParameterException>(
                  [&] { post.applyDfOperation(current, ones, coefs, 100.0f, longer, out); }),
              "DfPostprocessor::applyDfOperation: history.size() != (_params.dfOrder - 1) * _params.numFreqs.");
}

// Two references are needed because the paths differ: the output uses the blended mask and the
// given level, the energy path the original mask at 100 percent. Bypassed frames advance neither,
// and skipStats holds back only the energy path.
TEST(DfPostprocessor, SequenceMatchesTheReferenceFilter) {
    const size_t n = 16, bins = 9, numFreqs = 4, order = 3;
    DfPostprocessor post(postParams(n, numFreqs, order));
    ReferenceFilter output(bins, numFreqs, order), full(bins, numFreqs, order);
    struct Frame {
        bool bypass;
        float level;
        bool skipStats;
    };
    // The mix makes the two histories drift apart: the third and fifth frames advance the output
    // history alone, the two bypassed ones leave both as they were.
    const Frame frames[] = {{false, 100.0f, false}, {false, 50.0f, false}, {false, 73.5f, true},
                            {true, 20.0f, false},   {false, 0.0f, true},   {false, 100.0f, false},
                            {true, 100.0f, true},   {false, 12.5f, false}};
    unsigned seed = 10;
    for (const Frame& f : frames) {
        const Spectrum x = randomSpectrum(bins, 1000.0f, ++seed);
        std::vector<float> mask = randomMask(bins, ++seed);
        const Spectrum coefs = randomSpectrum(order * numFreqs, 1.0f, ++seed);
        // process rewrites the mask in place, so the energy reference needs this copy.
        const std::vector<float> original = mask;

        const DfPostprocessorResult r = post.process(x, mask, coefs, f.bypass, f.level, f.skipStats);
        if (f.bypass) {
            EXPECT_EQ(mask, original);
            expectFrameNear(r.postProcessed, x, n, "bypass");
            if (!f.skipStats) {
                EXPECT_EQ(r.postProcessedForEnergyCalc, r.postProcessed);
            }
        } else {
            std::vector<float> blended = original;
            if (f.level < 99.99999f) {
                // The mask is pulled towards 1 as the level drops: at 50 percent, 0.2 becomes 0.2
                // * 0.5 + 0.5 = 0.6. The result is compared exactly, so the order of operations
                // matters.
                for (float& m : blended) m = m * (f.level / 100.0f) + (100.0f - f.level) / 100.0f;
            }
            EXPECT_EQ(mask, blended);
            // The level acts twice, first in the blended mask and again when the filtered and
            // masked spectra are mixed.
            expectFrameNear(r.postProcessed, output.apply(x, blended, coefs, f.level), n, "output");
            if (!f.skipStats) {
                expectFrameNear(r.postProcessedForEnergyCalc, full.apply(x, original, coefs, 100.0f), n, "energy");
            }
        }
        if (f.skipStats) {
            EXPECT_TRUE(r.postProcessedForEnergyCalc.empty());
        }

        // Each history holds the masked lowest bins of the frames its path has seen.
        std::deque<Complex> expectedOutput, expectedFull;
        // Flattens the reference to the engine's layout, oldest frame first and numFreqs bins per
        // frame, here 2 * 4 = 8 values.
        for (size_t t = 0; t + 1 < order; ++t) {
            expectedOutput.insert(expectedOutput.end(), output.past[t].begin(), output.past[t].begin() + numFreqs);
            expectedFull.insert(expectedFull.end(), full.past[t].begin(), full.past[t].begin() + numFreqs);
        }
        EXPECT_EQ(post.getDfHistory(), expectedOutput);
        EXPECT_EQ(post.getEnergyCalcDfHistory(), expectedFull);
    }
}

TEST(DfPostprocessor, SuppressionLevelOnTheMask) {
    const Spectrum x = randomSpectrum(9, 100.0f, 3);
    const Spectrum coefs = randomSpectrum(2 * 3, 1.0f, 4);

    DfPostprocessor nearlyFull(postParams(16, 3, 2));
    std::vector<float> mask = randomMask(9, 5);
    const std::vector<float> original = mask;
    // Floats just below 100 are about 7.6e-6 apart, so 99.999995f and 99.99999f round to the same
    // value, which must count as full suppression.
    nearlyFull.process(x, mask, coefs, false, 99.999995f, true);  // the threshold itself in float
    EXPECT_EQ(mask, original);
    // One float lower the blend sets in. The mask still equals the original here, so a single
    // changed entry is enough.
    nearlyFull.process(x, mask, coefs, false, std::nextafter(99.99999f, 0.0f), true);
    EXPECT_NE(mask, original);

    DfPostprocessor half(postParams(16, 3, 2));
    // Zeros rise to 0.5 and ones stay at 1. These values are exact in float, so literal comparison
    // works.
    std::vector<float> edges = {0, 1, 0, 1, 0, 1, 0, 1, 0};
    half.process(x, edges, coefs, false, 50.0f, true);
    EXPECT_EQ(edges, std::vector<float>({0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f}));

    // At 0 percent the output is the unmasked frame, yet the history still advances.
    DfPostprocessor none(postParams(16, 3, 2));
    DfPostprocessor bypass(postParams(16, 3, 2));
    std::vector<float> zeros(9, 0.0f);
    const auto r = none.process(x, zeros, coefs, false, 0.0f, true);
    // At level 0 each entry becomes 0 * 0 + 1 = 1, whatever the mask held before.
    EXPECT_EQ(zeros, std::vector<float>(9, 1.0f));
    std::vector<float> unused(9, 0.0f);
    EXPECT_EQ(r.postProcessed, bypass.process(x, unused, coefs, true, 0.0f, true).postProcessed);
    const Spectrum low = lowest(x, 3);
    // The mask is all ones by now, so the history holds the three lowest input bins unchanged,
    // while bypass keeps its initial zeros.
    EXPECT_EQ(none.getDfHistory(), std::deque<Complex>(low.begin(), low.end()));
    EXPECT_EQ(bypass.getDfHistory(), std::deque<Complex>(3, Complex(0.0f, 0.0f)));
}

TEST(DfPostprocessor, NoDeepFilteredBins) {
    DfPostprocessor post(postParams(16, 0, 0));
    EXPECT_TRUE(post.getDfHistory().empty());
    const Spectrum x = randomSpectrum(9, 100.0f, 6);
    std::vector<float> mask = randomMask(9, 7);
    const std::vector<float> original = mask;
    // With no filtered bins, 0 * 0 = 0 coefficients are expected and an order of 0 is accepted.
    // The output is just the masked frame, and a single coefficient is already too many.
    const auto r = post.process(x, mask, {}, false, 100.0f, false);
    Spectrum masked(9);
    for (size_t k = 0; k < 9; ++k) masked[k] = {x[k].real() * original[k], x[k].imag() * original[k]};
    expectFrameNear(r.postProcessed, masked, 16, "output");
    EXPECT_EQ(r.postProcessedForEnergyCalc, r.postProcessed);
    EXPECT_TRUE(post.getDfHistory().empty());
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { post.process(x, mask, {{1.0f, 0.0f}}, false, 100.0f, true); }),
              "DfPostprocessor::applyDfOperation: _params.dfOrder * _params.numFreqs.");
}

TEST(DfPostprocessor, InvalidInputsLeaveTheHistoriesAlone) {
    DfPostprocessor post(postParams(16, 2, 3));
    const Spectrum x = randomSpectrum(9, 100.0f, 8);
    const Spectrum coefs = randomSpectrum(6, 1.0f, 9);
    std::vector<float> mask = randomMask(9, 10);
    // A valid frame first puts real values into both histories, so that a later change would show.
    post.process(x, mask, coefs, false, 100.0f, false);
    const auto history = post.getDfHistory();
    const auto energyHistory = post.getEnergyCalcDfHistory();

    struct Case {
        Spectrum x;
        std::vector<float> mask;
        Spectrum coefs;
        std::string message;
    };
    // Each case breaks one rule for 9 bins and 3 * 2 = 6 coefficients. The first shortens spectrum
    // and mask together, so they agree with each other and only the bin count is wrong.
    const Case cases[] = {
        {randomSpectrum(8, 1.0f, 1), std::vector<float>(8, 1.0f), coefs,
         "DfPostprocessor::applyDfOperation: fftCoeffs.size() != _specSize"},
        {x, std::vector<float>(8, 1.0f), coefs, "DfPostprocessor::applyDfOperation: fftCoeffs.size() != mask.size()."},
        {x, std::vector<float>(9, 1.0f), randomSpectrum(5, 1.0f, 2),
         "DfPostprocessor::applyDfOperation: _params.dfOrder * _params.numFreqs."},
    };
    for (const Case& c : cases) {
        for (bool skipStats : {false, true}) {
            std::vector<float> m = c.mask;
            EXPECT_EQ(messageOf<QimInvalidParameterException>(
                          [&] { post.process(c.x, m, c.coefs, false, 100.0f, skipStats); }),
                      c.message);
            EXPECT_EQ(post.getDfHistory(), history);
            EXPECT_EQ(post.getEnergyCalcDfHistory(), energyHistory);
        }
    }
    // Bypass does not look at the mask or the coefficients, nor change the histories.
    std::vector<float> shortMask(3, 1.0f);
    const auto r = post.process(x, shortMask, {}, true, 100.0f, false);
    EXPECT_EQ(r.postProcessed, r.postProcessedForEnergyCalc);
    EXPECT_EQ(post.getDfHistory(), history);
    EXPECT_EQ(post.getEnergyCalcDfHistory(), energyHistory);
}

TEST(DfPostprocessor, RefusesParametersOutsideTheSpectrumOrHistory) {
    const std::string orderMessage = "DfPostprocessor::DfPostprocessor: dfOrder should be >= 2 and <= 256 when numFreqs > 0.";
    const std::string freqsMessage = "DfPostprocessor::DfPostprocessor: numFreqs should be <= than frameLength / 2 + 1.";
    const std::string lengthMessage = "DfPostprocessor::DfPostprocessor: frameLength should be >= 1 and <= 65536.";
    struct Case {
        size_t frameLength, numFreqs, dfOrder;
        std::string message;
    };
    const size_t huge = std::numeric_limits<size_t>::max();
    // Frame length 16 gives 16 / 2 + 1 = 9 bins, so 10 is the first count refused. Orders 1 and
    // 257 and length 65537 sit just outside their ranges.
    const Case cases[] = {
        {16, 10, 2, freqsMessage}, {16, 1, 1, orderMessage},   {16, 1, 0, orderMessage},
        {16, 9, 257, orderMessage}, {16, 1, huge, orderMessage}, {0, 0, 0, lengthMessage},
        {65537, 1, 2, lengthMessage}, {huge, 1, 2, lengthMessage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>(
                      [&] { DfPostprocessor p(postParams(c.frameLength, c.numFreqs, c.dfOrder)); }),
                  c.message)
            << c.frameLength << "/" << c.numFreqs << "/" << c.dfOrder;
    }
    // The largest accepted order over all 9 bins keeps 255 past frames. Without filtered bins the
    // order is not limited, so even the largest size_t passes.
    DfPostprocessor widest(postParams(16, 9, 256));
    EXPECT_EQ(widest.getDfHistory().size(), 255u * 9u);
    EXPECT_NO_THROW(DfPostprocessor(postParams(16, 0, huge)));
}

// Length 15 gives 15 / 2 + 1 = 8 bins, the same as length 14. Construction and the size checks
// therefore pass, and the frame fails only at the assertion in process.
TEST(DfPostprocessor, OddFrameLengthFailsEveryFilteredFrame) {
    tolva_test::TempDir tmp;
    // Declared after tmp so that it is destroyed first, while the directory still exists.
    tolva_test::CwdGuard cwd(tmp.path());
    DfPostprocessor post(postParams(15, 2, 2));
    const Spectrum x = randomSpectrum(8, 10.0f, 11);
    const Spectrum coefs = randomSpectrum(4, 1.0f, 12);
    std::vector<float> mask(8, 1.0f);
    const auto info = assertionOf([&] { post.process(x, mask, coefs, false, 100.0f, false); });
    EXPECT_EQ(info.message, "DfPostprocessor::process: Invalid input size of complex data.");
    EXPECT_EQ(info.file, "tolva_nc_df_postprocessor");
    // The reported position is compared as text, so it is part of what this test fixes.
    EXPECT_EQ(info.line, "73");
    EXPECT_EQ(info.function, "process");
}
