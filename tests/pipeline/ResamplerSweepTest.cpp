#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/Resampler.h"

using TOLVA::DSP::Resampler;

namespace {

constexpr size_t kDurationsMs[] = {10, 15, 20, 30, 32, 40};
constexpr size_t kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
constexpr int kFrames = 200;

size_t samplesPerFrame(size_t ms, size_t rate) {
    return static_cast<size_t>(static_cast<double>(ms * rate) / 1000.0);
}

// Two tones well inside the pass band of the lower of the two rates.
struct TwoTone {
    double f1;
    double f2;
    double operator()(double t) const {
        return 6000.0 * std::sin(2.0 * std::numbers::pi * f1 * t) + 3000.0 * std::cos(2.0 * std::numbers::pi * f2 * t);
    }
};

using SweepParam = std::tuple<size_t, size_t>;  // frame duration, input rate

class ResamplerSweep : public ::testing::TestWithParam<SweepParam> {};

}  // namespace

// Every output frame has the target length, the first starts with the announced
// zeros, and from then on the stream follows the analytic signal at the output rate.
TEST_P(ResamplerSweep, FramesHaveTargetLengthAndFollowTheSignal) {
    const auto [ms, inRate] = GetParam();
    for (size_t outRate : kRates) {
        if (outRate == inRate) {
            continue;
        }
        SCOPED_TRACE(std::to_string(ms) + " ms, " + std::to_string(inRate) + " -> " + std::to_string(outRate));
        const size_t n = samplesPerFrame(ms, inRate);
        const size_t m = samplesPerFrame(ms, outRate);
        // Where a frame holds a fractional number of samples, the frame lengths set the
        // effective rates.
        const double inFs = static_cast<double>(n) * 1000.0 / static_cast<double>(ms);
        const double outFs = static_cast<double>(m) * 1000.0 / static_cast<double>(ms);
        const double lower = std::min(inFs, outFs);
        const TwoTone signal{0.05 * lower, 0.17 * lower};

        Resampler resampler(n, m, Resampler::Mono, Resampler::Quality::Medium);
        std::vector<float> in(n);
        std::vector<float> out;
        size_t delay = 0;
        double maxError = 0.0;
        for (int f = 0; f < kFrames; ++f) {
            for (size_t i = 0; i < n; ++i) {
                in[i] = static_cast<float>(signal(static_cast<double>(f * n + i) / inFs));
            }
            const int produced = resampler.resample(in, out);
            ASSERT_EQ(out.size(), m) << "frame " << f;
            ASSERT_GT(produced, 0) << "frame " << f;
            if (f == 0) {
                delay = m - static_cast<size_t>(produced) + 1;
                ASSERT_LE(delay, m);
                for (size_t k = 0; k < delay; ++k) {
                    ASSERT_EQ(out[k], 0.0F) << k;
                }
            }
            if (f < 2) {
                continue;  // the filter's start-up transient
            }
            for (size_t k = 0; k < m; ++k) {
                const double t = (static_cast<double>(f * m + k) - static_cast<double>(delay)) / outFs;
                maxError = std::max(maxError, std::abs(static_cast<double>(out[k]) - signal(t)));
            }
        }
        EXPECT_LT(maxError, 20.0);  // about 0.2 % of the peak level
    }
}

INSTANTIATE_TEST_SUITE_P(AllDurationsAndRates, ResamplerSweep,
                         ::testing::Combine(::testing::ValuesIn(kDurationsMs), ::testing::ValuesIn(kRates)),
                         [](const ::testing::TestParamInfo<SweepParam>& info) {
                             return std::to_string(std::get<0>(info.param)) + "ms_" +
                                    std::to_string(std::get<1>(info.param)) + "Hz";
                         });
