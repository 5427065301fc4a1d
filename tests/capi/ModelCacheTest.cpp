// Networks are cached by uid and bytes: containers that carry the same uids over other
// networks (a corrupted or replaced copy, a network built for another container) each
// run their own network in one process, whatever was opened before or is still open.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "MixModels.h"

using capi_test::CApi;
using capi_test::records;

namespace {

namespace demo = tolva_tools::demo;

constexpr size_t kFrames = 100;  // 1 s of 10 ms frames at 48 kHz

double levelDb(const std::vector<float>& samples) {
    double energy = 0;
    for (const float v : samples) energy += static_cast<double>(v) * v;
    return 10.0 * std::log10(energy / static_cast<double>(samples.size()) + 1e-30);
}

std::vector<uint8_t> modelFile(const std::string& name) {
    return tolva_test::bytesOfFile(std::string(TOLVA_MODELS_DIR) + "/" + name);
}

// The demo gate's weights with a gate level of `level`: at 100 times the demo's, every
// band is held down.
std::vector<uint8_t> gateWeights(float level) {
    demo::DemoModelOptions options;
    options.gateLevel = level;
    return demo::demoGateWeights(options);
}

}  // namespace

class ModelCache : public CApi {
protected:
    // Opens a float session at 48 kHz on `container` (written under `name`), or nothing.
    void* open(const std::vector<uint8_t>& container, const std::string& name) {
        const auto folder = dir_.path() / name;
        std::filesystem::create_directories(folder);
        const auto path = folder / "noisefilter-a.tiv";
        tolva_test::writeBytes(path, container);
        return audio_filter_create_v2(48000, 48000, options(path.string(), true).c_str(), stream().c_str());
    }

    // The session's output for a tone in noise.
    static std::vector<float> run(void* session) {
        std::vector<float> all;
        std::mt19937 rnd(11);
        std::uniform_real_distribution<float> noise(-0.06f, 0.06f);
        for (size_t f = 0; f < kFrames; ++f) {
            std::vector<float> in(480), out(480, 0.0f);
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = 0.25f * static_cast<float>(std::sin(0.0576 * static_cast<double>(f * 480 + i))) + noise(rnd);
            }
            audio_filter_process_float_v2(session, in.size(), in.data(), out.size(), out.data());
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    // The output of a session of its own on `container`, closed afterwards.
    std::vector<float> output(const std::vector<uint8_t>& container, const std::string& name) {
        void* session = open(container, name);
        EXPECT_NE(session, nullptr) << name;
        if (session == nullptr) return {};
        std::vector<float> out = run(session);
        audio_filter_destroy(session);
        return out;
    }
};

TEST_F(ModelCache, ContainersSharingAUidRunTheirOwnNetworks) {
    load();
    tolva_test::StderrCapture capture;

    // Native weights stay cached for the life of the process: a corrupted copy opened
    // first must not stand in for the intact container with its uid, nor the intact
    // one for the copy opened again.
    const auto intact = [](const std::string& uid) { return tolva_test::classicContainerOf(gateWeights(2000.0f), uid, "NATIVE"); };
    const auto corrupted = tolva_test::classicContainerOf(gateWeights(200000.0f), "gate", "NATIVE");
    const std::vector<float> corruptedOut = output(corrupted, "corrupted");
    const std::vector<float> intactOut = output(intact("gate"), "intact");
    EXPECT_EQ(intactOut, output(intact("gate-reference"), "intact-reference"));
    EXPECT_NE(intactOut, corruptedOut);
    EXPECT_EQ(output(corrupted, "corrupted-again"), corruptedOut);

    // ONNX runtimes live while a session holds them: with a session of container A
    // open, container B carrying A's uid runs B's network.
    const auto quiet = tolva_test::classicContainerOf(modelFile("cache_gate_quiet.ort"), "shared", "ONNX");
    const auto plain = [](const std::string& uid) {
        return tolva_test::classicContainerOf(modelFile("onnx_gate.ort"), uid, "ONNX");
    };
    void* a = open(quiet, "a");
    ASSERT_NE(a, nullptr);
    const std::vector<float> quietOut = run(a);
    const std::vector<float> plainOut = output(plain("shared"), "b");
    EXPECT_EQ(plainOut, output(plain("shared-reference"), "b-reference"));
    EXPECT_EQ(run(a).size(), quietOut.size());
    audio_filter_destroy(a);
    EXPECT_GT(levelDb(plainOut) - levelDb(quietOut), 30.0);

    EXPECT_TRUE(records(capture).empty()) << capture.text();
    std::printf("native: intact %.1f dB, corrupted copy %.1f dB; ONNX: plain %.1f dB, quiet %.1f dB\n",
                levelDb(intactOut), levelDb(corruptedOut), levelDb(plainOut), levelDb(quietOut));
}
