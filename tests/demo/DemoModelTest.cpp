#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/MainCleaner.h"
#include "audio/frame_processors/nc/NcConfigLoader.h"
#include "demomodel/DemoModel.h"
#include "inference/InferenceEngine.h"
#include "support/TempDir.h"

namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
using NC::Manipulators::MainCleaner;
using NC::Manipulators::Params;
using tolva_tools::demo::DemoModelOptions;

constexpr double kPi = 3.14159265358979323846;

Params paramsFor(int32_t rate) {
    const auto hop = static_cast<uint64_t>(rate / 100);  // 10 ms in and out
    Params p;
    p.inputRate = p.workingRate = p.outputRate = static_cast<uint64_t>(rate);
    p.inputSamples = p.outputSamples = hop;
    p.inputDurationMs = p.outputDurationMs = 10;
    p.workingSamples = 2 * hop;
    p.workingDurationMs = 20;
    p.workingSamplesPerInput = hop;
    p.delay = hop;
    return p;
}

struct Signal {
    std::vector<float> tone;
    std::vector<float> noise;
};

// A tone at 16-bit scale and uniform noise, each kept apart so their share of the
// output can be measured through the linear(ised) gate separately.
Signal makeSignal(int32_t rate, size_t samples, double toneHz, float toneAmp, float noiseAmp) {
    Signal s;
    std::mt19937 rnd(7);
    std::uniform_real_distribution<float> uni(-noiseAmp, noiseAmp);
    for (size_t i = 0; i < samples; ++i) {
        s.tone.push_back(static_cast<float>(toneAmp * std::sin(2 * kPi * toneHz * static_cast<double>(i) / rate)));
        s.noise.push_back(uni(rnd));
    }
    return s;
}

// Runs the cleaner over `in` frame by frame; returns the output with the delay removed.
std::vector<float> clean(MainCleaner& cleaner, const std::vector<float>& in, size_t hop, size_t delay) {
    std::vector<float> out;
    for (size_t at = 0; at + hop <= in.size(); at += hop) {
        std::vector<float> frame(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + hop));
        MainCleaner::FrameValue v;
        v.bypass = false;
        v.skipStats = true;
        v.backgroundSpeakerFixEnabled = false;
        v.publishStats = false;
        v.suppressionLevel = 100.0f;
        cleaner.setFrameValue(v);
        cleaner.cleanNoise(frame);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(delay, out.size())));
    return out;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The container written to a file and read back as the processors read it.
struct LoadedDemo {
    std::unique_ptr<MainCleaner> cleaner;
    size_t hop;
};

LoadedDemo loadDemo(const DemoModelOptions& options, const tolva_test::TempDir& dir) {
    const auto bytes = tolva_tools::demo::buildDemoContainer(options);
    const auto path = dir.path() / ("demo-" + std::to_string(options.workingRate) + ".tiv");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    NC::NcConfigLoader loader(path.wstring());
    loader.read();
    const NC::NCConfiguration& config = loader.getNcConfig();
    EXPECT_EQ(config.workingSampleRate, options.workingRate);
    EXPECT_FALSE(config.vadEnabled);
    EXPECT_FALSE(config.csdEnabled);
    const Params params = paramsFor(options.workingRate);
    return {std::make_unique<MainCleaner>(params, config, loader.getNcInferConfig(), loader.getVadInferConfig(),
                                          loader.getCsdInferConfig()),
            params.workingSamplesPerInput};
}

class DemoModel : public ::testing::TestWithParam<int32_t> {};

// The gate through the real loader, native network and cleaner: the output is
// finite, a loud tone passes almost untouched and the low noise loses most of its
// level. The noise is measured on its own to keep the tone's leakage out of it.
TEST_P(DemoModel, KeepsALoudToneAndAttenuatesLowNoise) {
    tolva_test::TempDir dir;
    DemoModelOptions options;
    options.workingRate = GetParam();
    const size_t seconds = 3;
    const Signal s = makeSignal(options.workingRate, seconds * static_cast<size_t>(options.workingRate), 440.0,
                                8000.0f, 2000.0f);
    std::vector<float> mixed(s.tone.size());
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = s.tone[i] + s.noise[i];

    auto tone = loadDemo(options, dir);
    auto mix = loadDemo(options, dir);
    auto noise = loadDemo(options, dir);
    const std::vector<float> toneOut = clean(*tone.cleaner, s.tone, tone.hop, tone.hop);
    const std::vector<float> mixOut = clean(*mix.cleaner, mixed, mix.hop, mix.hop);
    const std::vector<float> noiseOut = clean(*noise.cleaner, s.noise, noise.hop, noise.hop);

    for (const auto* out : {&toneOut, &mixOut, &noiseOut}) {
        ASSERT_GT(out->size(), 20 * tone.hop);
        for (float x : *out) ASSERT_TRUE(std::isfinite(x));
    }
    // Skip the first 100 ms while the hop smoothing settles.
    const size_t from = 10 * tone.hop;
    const size_t to = toneOut.size();
    const double toneIn = rms(s.tone, from, to);
    EXPECT_NEAR(rms(toneOut, from, to) / toneIn, 1.0, 0.05);
    EXPECT_LT(rms(noiseOut, from, to) / rms(s.noise, from, to), 0.2);  // at least 14 dB down
    // In the mix the tone still carries the output, and the residual is well below the input noise.
    std::vector<float> residual(to);
    for (size_t i = from; i < to; ++i) residual[i] = mixOut[i] - s.tone[i];
    EXPECT_LT(rms(residual, from, to), 0.5 * rms(s.noise, from, to));
    EXPECT_NEAR(rms(mixOut, from, to) / toneIn, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rates, DemoModel, ::testing::Values(16000, 48000));

TEST(DemoModelOptions, RefusesRatesAndGatesItCannotServe) {
    for (const auto& [rate, gate] : std::vector<std::pair<int32_t, float>>{
             {44100, 2000.0f}, {4000, 2000.0f}, {96800, 2000.0f}, {16000, 0.0f}, {16000, NAN}}) {
        DemoModelOptions o;
        o.workingRate = rate;
        o.gateLevel = gate;
        EXPECT_THROW(tolva_tools::demo::buildDemoContainer(o), std::invalid_argument) << rate << " " << gate;
    }
}

}  // namespace
