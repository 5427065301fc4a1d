#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "DfTestSupport.h"
#include "audio/frame_processors/nc/deep-filter-net/DfPreprocessor.h"
#include "common/QimException.h"

using namespace TOLVA::Audio::NoiseCancellation;
using TOLVA::BLAS::Tensor;
using TOLVA::COMMON::QimInvalidParameterException;
using namespace dfnet_test;

namespace {

DfPreprocessorParams preParams(size_t frameLength, size_t ndDf, size_t initial = 0, size_t max = 8,
                               size_t nCalculateSum = 4, float threshold = 0.0f, float trainVolume = 1.0f) {
    DfPreprocessorParams p;
    p.trainVolume = trainVolume;
    p.initialBufferSize = initial;
    p.maxBufferSize = max;
    p.energyThreshold = threshold;
    p.nCalculateSum = nCalculateSum;
    p.frameLength = frameLength;
    p.ndDf = ndDf;
    return p;
}

// The energy history as the algorithm states it, kept apart from the engine's class.
struct ReferenceHistory {
    size_t initial, max, every;
    std::deque<float> values;
    size_t counter = 0;
    float sum = 0.0f;

    ReferenceHistory(size_t i, size_t m, size_t n) : initial(i), max(m), every(n), values(i, 0.0f) {}

    void push(float e) {
        if (counter == 0) {
            sum = 0.0f;
            for (float v : values) sum += v;
        }
        if (values.size() < max) {
            sum += e;
            values.push_back(e);
        } else {
            const float oldest = values.front();
            values.pop_front();
            values.push_back(e);
            sum = (sum - oldest) + e;
        }
        counter = (counter + 1) % every;
    }
    // The exact mean of what the history holds.
    double exactMean() const {
        double s = 0.0;
        for (float v : values) s += v;
        return s / static_cast<double>(values.size());
    }
};

float frameEnergy(const std::vector<float>& frame, float trainVolume) {
    float s = 0.0f;
    for (float x : frame) s += x * x;
    const float e = static_cast<float>(static_cast<double>(s) / (static_cast<double>(trainVolume) * trainVolume));
    return e / static_cast<float>(frame.size());
}

}  // namespace

TEST(RescaledCoeffBuffer, RefusesInvalidSizes) {
    struct Case {
        size_t initial, max, every;
        std::string message;
    };
    const Case cases[] = {
        {0, 0, 1, "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1."},
        {5, 0, 0, "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1."},  // checked first
        {6, 5, 1, "RescaledCoeffBuffer::RescaledCoeffBuffer: initialBufferSize should be <= than maxBufferSize."},
        {0, 5, 0, "RescaledCoeffBuffer::RescaledCoeffBuffer: nCalculateSum should be >= 1."},
        {0, kDfMaxEnergyBufferSize + 1, 1, "RescaledCoeffBuffer::RescaledCoeffBuffer: maxBufferSize should be <= 1000000."},
        {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max(), 1,
         "RescaledCoeffBuffer::RescaledCoeffBuffer: maxBufferSize should be <= 1000000."},
    };
    for (const Case& c : cases) {
        const auto p = preParams(16, 1, c.initial, c.max, c.every);
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { RescaledCoeffBuffer b(p); }), c.message);
        // The pre-processor builds its history after its own checks and passes the failure on.
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { DfPreprocessor d(p); }), c.message);
    }
    const auto largest = preParams(16, 1, kDfMaxEnergyBufferSize, kDfMaxEnergyBufferSize, 1);
    RescaledCoeffBuffer b(largest);
    EXPECT_EQ(b.size(), kDfMaxEnergyBufferSize);
}

TEST(RescaledCoeffBuffer, KeepsTheLatestEnergiesAndTheirMean) {
    const auto p = preParams(16, 1, 3, 5, 100);
    RescaledCoeffBuffer b(p);
    EXPECT_EQ(b.getValues(), std::deque<float>({0, 0, 0}));
    b.push(1.0f);
    b.push(4.0f);
    EXPECT_EQ(b.getValues(), std::deque<float>({0, 0, 0, 1, 4}));
    EXPECT_EQ(b.getMean(), 1.0f);
    b.push(5.0f);
    EXPECT_EQ(b.getValues(), std::deque<float>({0, 0, 1, 4, 5}));
    EXPECT_EQ(b.getMean(), 2.0f);
}

TEST(RescaledCoeffBuffer, RebuildsTheSumEveryNCalculateSumRecordings) {
    // 1e8 would swallow the 1 in a float running sum; the mean stays exact also
    // between rebuilds.
    const float energies[] = {1e8f, 1.0f, 3.0f, 5.0f};
    const auto every = preParams(16, 1, 0, 2, 1);
    const auto rarely = preParams(16, 1, 0, 2, 1000);
    RescaledCoeffBuffer rebuilt(every), incremental(rarely);
    for (float e : energies) {
        rebuilt.push(e);
        incremental.push(e);
    }
    EXPECT_EQ(rebuilt.getMean(), 4.0f);      // (3 + 5) / 2
    EXPECT_EQ(incremental.getMean(), 4.0f);  // the same without a rebuild

    // Against the exact mean of the history for several shapes, with energies spread
    // over many magnitudes so that the summation order would show.
    struct Shape {
        size_t initial, max, every;
    };
    for (const Shape s : {Shape{0, 1, 1}, Shape{0, 7, 3}, Shape{4, 4, 2}, Shape{2, 9, 5}, Shape{10, 30, 7}}) {
        const auto p = preParams(16, 1, s.initial, s.max, s.every);
        RescaledCoeffBuffer buffer(p);
        ReferenceHistory reference(s.initial, s.max, s.every);
        const auto noise = randomSignal(200, 1.0f, 7);
        for (size_t i = 0; i < noise.size(); ++i) {
            const float e = std::ldexp(std::fabs(noise[i]), static_cast<int>(i % 40) - 20);
            buffer.push(e);
            reference.push(e);
            const double exact = reference.exactMean();
            ASSERT_LE(std::fabs(buffer.getMean() - exact), exact * 0x1p-23)
                << s.initial << "/" << s.max << "/" << s.every << " at " << i;
        }
        EXPECT_EQ(buffer.getValues(), reference.values);
    }
}

// Loud stretches followed by quiet ones 80 dB down (the team's document parameters:
// a history of 3 zeros to 300 energies, rebuilt every 50 recordings), also never
// rebuilt on schedule and 160 dB down: the running mean would cancel into garbage; it
// stays the exact mean of the history.
TEST(RescaledCoeffBuffer, MeanStaysExactFromLoudToQuiet) {
    struct Row {
        size_t every;
        float quietRms;
    };
    for (const Row row : {Row{50, 0.2f}, Row{1000000, 0.2f}, Row{1000000, 2e-5f}}) {
        const size_t every = row.every;
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE("every " + std::to_string(every) + ", quiet " + std::to_string(row.quietRms) + ", seed " +
                         std::to_string(seed));
            const auto p = preParams(16, 1, 3, 300, every);
            RescaledCoeffBuffer buffer(p);
            ReferenceHistory reference(3, 300, every);
            const auto shape = randomSignal(4000, 1.0f, seed);
            for (size_t i = 0; i < shape.size(); ++i) {
                // Stretches of 550 to 1150 energies, alternating between RMS 2000 and the
                // quiet level at 16-bit scale over a trainVolume of 0.5.
                const float rms = (i / (400 + 150 * seed)) % 2 == 0 ? 2000.0f : row.quietRms;
                const float amplitude = rms * (1.0f + 0.5f * shape[i]);
                const float e = amplitude * amplitude / 0.25f;
                buffer.push(e);
                reference.push(e);
                const float mean = buffer.getMean();
                ASSERT_GT(mean, 0.0f) << i;
                ASSERT_LT(std::fabs(mean - reference.exactMean()) / reference.exactMean(), 1e-5) << i;
            }
        }
    }
}

TEST(DfPreprocessor, CoefficientFollowsTheMeanOfRecordedEnergies) {
    // History of one: each loud frame is scaled by 1 / sqrt of its own energy.
    DfPreprocessor single(preParams(16, 1, 0, 1, 1, 0.0f, 2.0f));
    EXPECT_EQ(single.getRescaledCoeffBuffer().getValues(), std::deque<float>({1.0f}));
    for (unsigned seed = 1; seed < 4; ++seed) {
        const auto frame = randomSignal(16, 3000.0f * static_cast<float>(seed), seed);
        const float e = frameEnergy(frame, 2.0f);
        EXPECT_EQ(single.computeRescaledCoeff(frame), 1.0f / std::sqrt(e));
    }

    // Frames below the threshold are not recorded; the coefficient keeps its value.
    DfPreprocessor gated(preParams(16, 1, 2, 6, 3, 100.0f, 1.0f));
    EXPECT_EQ(gated.computeRescaledCoeff(std::vector<float>(16, 1.0f)), 1.0f / std::sqrt(1.0f / 3.0f));
    const auto loud = randomSignal(16, 1000.0f, 9);
    const float loudEnergy = frameEnergy(loud, 1.0f);
    ASSERT_GE(loudEnergy, 100.0f);
    const float expected = 1.0f / std::sqrt((1.0f + loudEnergy) / 4.0f);
    EXPECT_EQ(gated.computeRescaledCoeff(loud), expected);
    EXPECT_EQ(gated.computeRescaledCoeff(std::vector<float>(16, 9.0f)), expected);  // energy 81 < 100
    EXPECT_EQ(gated.computeRescaledCoeff({}), expected);                            // NaN energy
    EXPECT_EQ(gated.getRescaledCoeffBuffer().size(), 4u);
}

// Without a usable mean the coefficient keeps its last value: a history that holds
// only zeros (a threshold that records silence), and energies beyond the float range
// (a tiny trainVolume), which are not recorded.
TEST(DfPreprocessor, CoefficientStaysFiniteWithoutAUsableMean) {
    DfPreprocessor zeros(preParams(16, 1, 0, 2, 1, -1.0f, 1.0f));
    const auto frame = randomSignal(16, 300.0f, 4);
    const float loud = zeros.computeRescaledCoeff(frame);
    EXPECT_EQ(loud, 1.0f / std::sqrt((1.0f + frameEnergy(frame, 1.0f)) / 2.0f));
    const std::vector<float> silence(16, 0.0f);
    EXPECT_EQ(zeros.computeRescaledCoeff(silence), 1.0f / std::sqrt(frameEnergy(frame, 1.0f) / 2.0f));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(zeros.computeRescaledCoeff(silence), 1.0f / std::sqrt(frameEnergy(frame, 1.0f) / 2.0f));
    }
    EXPECT_EQ(zeros.getRescaledCoeffBuffer().getValues(), std::deque<float>({0.0f, 0.0f}));

    DfPreprocessor tiny(preParams(16, 1, 0, 4, 1, 1e-4f, 1e-30f));
    EXPECT_EQ(tiny.computeRescaledCoeff(frame), 1.0f);
    EXPECT_EQ(tiny.getRescaledCoeffBuffer().getValues(), std::deque<float>({1.0f}));
    const DfFeatures f = tiny.process(frame);
    for (float x : f.logFeatures) ASSERT_TRUE(std::isfinite(x));
    for (float x : f.complexFeatures) ASSERT_TRUE(std::isfinite(x));
}

TEST(DfPreprocessor, FeaturesMatchADirectTransform) {
    const size_t n = 32;
    const size_t ndDf = 5;
    const float coefficient = 0.37f;
    DfPreprocessor pre(preParams(n, ndDf));
    const auto frame = randomSignal(n, 20000.0f, 3);
    const DfFeatures f = pre.calcFeatures(frame, coefficient);

    const auto window = vorbisWindow(n);
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) windowed[i] = frame[i] * window[i];
    const auto reference = naiveForward(windowed);

    ASSERT_EQ(f.spectrum.size(), n / 2 + 1);
    ASSERT_EQ(f.logFeatures.size(), n / 2 + 1);
    ASSERT_EQ(f.complexFeatures.size(), 2 * ndDf);
    for (size_t k = 0; k < reference.size(); ++k) {
        EXPECT_NEAR(f.spectrum[k].real(), reference[k].real(), 0.5) << k;
        EXPECT_NEAR(f.spectrum[k].imag(), reference[k].imag(), 0.5) << k;
        const double power = std::norm(reference[k] * static_cast<double>(coefficient));
        EXPECT_NEAR(f.logFeatures[k], 10.0 * std::log(power + 1e-9), 1e-3) << k;
        // Exact relation to the engine's own spectrum: the scaled bins.
        if (k < ndDf) {
            EXPECT_EQ(f.complexFeatures[2 * k], f.spectrum[k].real() * coefficient);
            EXPECT_EQ(f.complexFeatures[2 * k + 1], f.spectrum[k].imag() * coefficient);
        }
        const float m = std::hypot(f.spectrum[k].real() * coefficient, f.spectrum[k].imag() * coefficient);
        EXPECT_EQ(f.logFeatures[k],
                  static_cast<float>(10.0 * std::log(static_cast<double>(m) * m + static_cast<double>(1e-9f))));
    }

    // process scales by the coefficient that includes the frame's own energy.
    DfPreprocessor fresh(preParams(n, ndDf));
    DfPreprocessor twin(preParams(n, ndDf));
    const float c = twin.computeRescaledCoeff(frame);
    const DfFeatures viaProcess = fresh.process(frame);
    const DfFeatures direct = twin.calcFeatures(frame, c);
    EXPECT_EQ(viaProcess.complexFeatures, direct.complexFeatures);
    EXPECT_EQ(viaProcess.logFeatures, direct.logFeatures);
}

TEST(DfPreprocessor, SilentFrame) {
    DfPreprocessor pre(preParams(16, 3, 0, 4, 1, 1.0f));
    const DfFeatures f = pre.process(std::vector<float>(16, 0.0f));
    EXPECT_EQ(pre.getRescaledCoeffBuffer().size(), 1u);  // only the 1.0 of construction
    const float floor = static_cast<float>(10.0 * std::log(static_cast<double>(1e-9f)));
    EXPECT_NEAR(floor, -207.2327f, 1e-4f);
    EXPECT_EQ(f.logFeatures, std::vector<float>(9, floor));
    EXPECT_EQ(f.complexFeatures, std::vector<float>(6, 0.0f));
}

TEST(DfPreprocessor, ParameterLimitsAndFrameLength) {
    EXPECT_NO_THROW(DfPreprocessor(preParams(16, 9)));  // every bin as a complex feature
    EXPECT_EQ(DfPreprocessor(preParams(16, 9)).calcFeatures(std::vector<float>(16, 1.0f), 1.0f).complexFeatures.size(),
              18u);
    EXPECT_EQ(messageOf<QimInvalidParameterException>([] { DfPreprocessor d(preParams(16, 10)); }),
              "DfPreprocessor::DfPreprocessor: ndDf should be <= than frameLength / 2 + 1.");
    // The ndDf check comes before the history's own checks.
    EXPECT_EQ(messageOf<QimInvalidParameterException>([] { DfPreprocessor d(preParams(16, 10, 0, 0)); }),
              "DfPreprocessor::DfPreprocessor: ndDf should be <= than frameLength / 2 + 1.");
    for (size_t length : {size_t{0}, kDfMaxFrameLength + 1, std::numeric_limits<size_t>::max()}) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { DfPreprocessor d(preParams(length, 0)); }),
                  "DfPreprocessor::DfPreprocessor: frameLength should be >= 1 and <= 65536.");
    }

    // A frame of the wrong length is recorded before it is refused.
    DfPreprocessor pre(preParams(16, 2, 0, 8, 1));
    for (size_t length : {size_t{15}, size_t{17}}) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { pre.process(std::vector<float>(length, 10.0f)); }),
                  "DfPreprocessor::calcFeatures: input.size() should be equal to frameLength.");
    }
    EXPECT_EQ(pre.getRescaledCoeffBuffer().getValues(), std::deque<float>({1.0f, 100.0f, 100.0f}));
}

TEST(DFPreprocessorUtils, Normalize) {
    const Tensor x({1.0f, 2.0f, 3.0f, -4.0f}, {2, 2});
    const Tensor meanOfSquares({5.0f, 4.0f, 1.0f, 0.0f}, {2, 2});
    const Tensor mean({1.0f, 1.0f, 2.0f, 0.0f}, {2, 2});
    const Tensor out = DFPreprocessorUtils::normalize(x, meanOfSquares, mean);
    EXPECT_EQ(out.getShape(), x.getShape());
    EXPECT_EQ(out.data()[0], 0.0f / (2.0f + 1e-7f));
    EXPECT_EQ(out.data()[1], 1.0f / (std::sqrt(3.0f) + 1e-7f));
    EXPECT_TRUE(std::isnan(out.data()[2]));  // meanOfSquares below mean^2
    EXPECT_EQ(out.data()[3], -4.0f / 1e-7f);
    EXPECT_THROW(DFPreprocessorUtils::normalize(x, Tensor({1.0f}, {1}), mean), QimInvalidParameterException);
}
