#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/MainCleaner.h"
#include "common/QimException.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"

// Stand-in networks and a small cleaner geometry for the main cleaner's tests:
// 800 Hz, 20 ms analysis frames (N = 16), hops and input frames of 8 samples, a
// delay of one frame and a band over the whole spectrum (9 bins, no compression).
namespace cleaner_test {

using TOLVA::Audio::NoiseCancellation::ClassifierConfig;
using TOLVA::Audio::NoiseCancellation::NCConfiguration;
using TOLVA::Audio::NoiseCancellation::Manipulators::MainCleaner;
using TOLVA::Audio::NoiseCancellation::Manipulators::Params;
using TOLVA::INFER::ExecutableNetworkConfiguration;
using TOLVA::INFER::Tensor;
using TOLVA::INFER::TensorPrecision;

constexpr size_t kStep = 8;
constexpr size_t kBins = 9;

// A network with one input and one output port of its own. evaluate() hands the
// input to `compute`, which fills the output; every input is recorded.
class FakeNetwork : public TOLVA::INFER::IExecutableNetwork {
public:
    using Compute = std::function<void(const std::vector<float>& in, std::vector<float>& out)>;

    FakeNetwork(std::vector<long> inDims, std::vector<long> outDims, Compute compute_,
                std::string inName = "Input", std::string outName = "Output",
                TensorPrecision precision = TensorPrecision::Float32)
        : compute(std::move(compute_)) {
        inputs.push_back(makePort(inName, inDims, precision, inBuffer));
        outputs.push_back(makePort(outName, outDims, precision, outBuffer));
    }

    std::vector<Tensor>& getInputs() override { return inputs; }
    std::vector<Tensor>& getOutputs() override { return outputs; }
    void reshapeTensor(const Tensor& port, const std::vector<long>& dims) override {
        ++reshapes;
        if (port.info.name == inputs[0].info.name && dims != inputs[0].info.dims) {
            inputs[0] = makePort(port.info.name, dims, inputs[0].info.precision, inBuffer);
        }
    }
    void evaluate() override {
        const long n = inputs[0].info.totalNumberOfElements();
        const auto* data = static_cast<const float*>(inputs[0].data);
        lastInput.assign(data, data + n);
        if (record) seen.push_back(lastInput);
        compute(lastInput, outBuffer);
        outputs[0].data = outBuffer.data();
    }
    void reset() override {}

    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    std::vector<std::vector<float>> seen;
    bool record = true;  // keep every input in `seen`
    int reshapes = 0;

private:
    static Tensor makePort(const std::string& name, const std::vector<long>& dims, TensorPrecision precision,
                           std::vector<float>& buffer) {
        Tensor t;
        t.info.name = name;
        t.info.dims = dims;
        t.info.precision = precision;
        long n = 1;
        for (long d : dims) n *= d > 0 ? d : 0;
        buffer.assign(static_cast<size_t>(n), 0.0f);
        t.data = n > 0 ? buffer.data() : nullptr;
        return t;
    }

    Compute compute;
    std::vector<float> lastInput;
    std::vector<float> inBuffer;
    std::vector<float> outBuffer;
};

// Every gain the same value.
inline FakeNetwork::Compute constantGains(float g) {
    return [g](const std::vector<float>&, std::vector<float>& out) { std::fill(out.begin(), out.end(), g); };
}

// A noise-cancellation network giving kBins gains, with a dynamic input.
inline std::shared_ptr<FakeNetwork> ncNetwork(FakeNetwork::Compute compute) {
    return std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, static_cast<long>(kBins)},
                                         std::move(compute));
}

// A classifier network giving one probability, with a dynamic input.
inline std::shared_ptr<FakeNetwork> classifierNetwork(float probability) {
    return std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, 1},
                                         constantGains(probability));
}

inline Params smallParams() {
    Params p;
    p.inputRate = 800;
    p.inputSamples = kStep;
    p.inputDurationMs = 10;
    p.workingRate = 800;
    p.workingSamples = 2 * kStep;
    p.workingDurationMs = 20;
    p.outputRate = 800;
    p.outputSamples = kStep;
    p.outputDurationMs = 10;
    p.workingSamplesPerInput = kStep;
    p.delay = kStep;
    return p;
}

inline ClassifierConfig smallClassifier() {
    ClassifierConfig b;
    b.rescaleRange.filterRangeStart = 0;
    b.rescaleRange.filterRangeEnd = kBins;
    b.rescaleRange.coefficientNumber = static_cast<int32_t>(kBins);
    b.normalizationParams.weight_MU = {0.0f};
    b.normalizationParams.weight_SD = {1.0f};
    b.workingSampleRate = 800;
    b.workingFrameDuration = 20;
    b.step = static_cast<int32_t>(kStep);
    b.compressRate = 0;
    b.lpsEps = 1e-3f;
    b.frameCount = 1;
    return b;
}

// Unity processing: gains are squared (so 1 stays 1), no smoothing, no extras.
inline NCConfiguration smallConfig() {
    NCConfiguration c;
    c.rescaleRange.filterRangeStart = 0;
    c.rescaleRange.filterRangeEnd = kBins;
    c.rescaleRange.coefficientNumber = static_cast<int32_t>(kBins);
    c.normalizationParams.weight_MU.assign(kBins, 0.5f);  // one per feature, as the skip mask needs
    c.normalizationParams.weight_SD.assign(kBins, 2.0f);
    c.backgroundSpeakerFix.cutStartDB = -10.0f;
    c.backgroundSpeakerFix.cutEndDB = -20.0f;
    c.backgroundSpeakerFix.runFrameCount = 10.0f;
    c.backgroundSpeakerFix.runMinLen = 1;
    c.backgroundSpeakerFix.utteranceLen = 1.0f;
    c.workingSampleRate = 800;
    c.workingFrameDuration = 20;
    c.step = static_cast<int32_t>(kStep);
    c.compressRate = 0;
    c.lpsEps = 1e-3f;
    c.frameCount = 1;
    c.smoothCoef = 1.0f;
    c.csdConfig = smallClassifier();
    c.vadConfig = smallClassifier();
    return c;
}

// The networks of one cleaner and the loader that hands them out by configuration.
struct Networks {
    std::shared_ptr<FakeNetwork> nc = ncNetwork(constantGains(1.0f));
    std::shared_ptr<FakeNetwork> vad;
    std::shared_ptr<FakeNetwork> csd;
    std::shared_ptr<ExecutableNetworkConfiguration> ncConfig = std::make_shared<ExecutableNetworkConfiguration>();
    std::shared_ptr<ExecutableNetworkConfiguration> vadConfig = std::make_shared<ExecutableNetworkConfiguration>();
    std::shared_ptr<ExecutableNetworkConfiguration> csdConfig = std::make_shared<ExecutableNetworkConfiguration>();

    MainCleaner::NetworkLoader loader() {
        return [this](const std::shared_ptr<ExecutableNetworkConfiguration>& c)
                   -> std::shared_ptr<TOLVA::INFER::IExecutableNetwork> {
            if (c && c == ncConfig) return nc;
            if (c && c == vadConfig && vad) return vad;
            if (c && c == csdConfig && csd) return csd;
            throw TOLVA::COMMON::QimInvalidParameterException(
                "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
        };
    }

    std::unique_ptr<MainCleaner> make(const NCConfiguration& c, const Params& p = smallParams()) {
        return std::make_unique<MainCleaner>(p, c, ncConfig, vadConfig, csdConfig, loader());
    }
};

// Frame k of a test tone at 16-bit scale.
inline std::vector<float> toneFrame(size_t k, float amplitude = 8000.0f, size_t length = kStep) {
    std::vector<float> frame(length);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(k * length + i);
        frame[i] = static_cast<float>(amplitude * (std::sin(0.7 * t) + 0.3 * std::cos(2.1 * t)));
    }
    return frame;
}

// The value the processor writes before each frame, with statistics wanted.
inline MainCleaner::FrameValue frameValue(float level = 100.0f, bool bypass = false, bool skipStats = false) {
    MainCleaner::FrameValue v;
    v.bypass = bypass;
    v.skipStats = skipStats;
    v.backgroundSpeakerFixEnabled = false;
    v.publishStats = false;
    v.suppressionLevel = level;
    return v;
}

}  // namespace cleaner_test
