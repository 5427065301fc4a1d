/*
 * Supplies the ringtone tests with one small detector setup in two forms: JSON packed into
 * container bytes for reading, and filled structs for running the detector directly. The two forms
 * share their numbers, so a change to one usually belongs in the other. A fake network records
 * what it is fed and answers with a predictable value, and a recorder collects the probabilities
 * handed to a result handler.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/frame_processors/ringtone/RingtoneConfiguration.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionTypes.h"
#include "audio/frame_processors/ringtone/RingtoneParams.h"
#include "common/QimException.h"
#include "inference/IExecutableNetwork.h"
#include "sdk/InheritedLambda.h"
#include "sdk/StreamConfig.h"
#include "tivbuild/ContainerWriter.h"

namespace ringtone_test {

using json = nlohmann::json;

// A small, valid detector document: 64-sample analysis frames at 16 kHz, hops of
// 32, a band of 32 bins compressed once (24 features), two hops per network input.
inline json detectorDocument() {
    // The band's end is exclusive: 33 - 1 = 32 bins. With 24 features per hop and a frameCount of
    // 2, the network input holds 48 values. The key windowFuncName is left out, which lets a test
    // check its default.
    return json::parse(R"({
        "skipFrame": {"threshold": 30000.0, "skip": false},
        "energyThresholdCut": {"cutRefEn": 0.25, "enable": true},
        "rescaleRange": {"filterRangeStart": 1, "filterRangeEnd": 33, "coefficientNumber": 7,
                         "en": 100.0, "ampl": 2000.0, "rescale": false},
        "normalizationParams": {"weight_MU": [0.5, -1.0, 2.0], "weight_SD": [2.0, 4.0]},
        "workingSampleRate": 16000,
        "workingFrameDuration": 4,
        "step": 32,
        "compressRate": 1,
        "lpsEps": 1e-6,
        "frameCount": 2
    })");
}

// The three names are the ones the loader searches for, and each fileUid has to match a file that
// container() packs.
inline json mainConfig(const std::string& engineType = "ONNX") {
    // json::array keeps the one-element lists as arrays, which tests index with [0]. Bare braces
    // around a single element may be taken for the element itself.
    return json{
        {"frameProcessorConfig", {{"processorType", "rtd"}, {"files", json::array({{{"name", "fpConfig"}, {"fileUid", "fp-1"}}})}}},
        {"inferConfigs",
         json::array({{{"name", "inferConfig"},
                       {"engType", engineType},
                       {"deviceToRun", "CPU"},
                       {"files", json::array({{{"name", "ringtoneModel"}, {"fileUid", "net-1"}}})}}})}};
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A container with the detector document as "fp-1" and the model bytes as "net-1".
inline std::vector<uint8_t> container(const std::string& documentText, const json& main = mainConfig(),
                                      const std::vector<uint8_t>& model = bytesOf("model bytes")) {
    tolva_tools::ContainerSpec spec;
    spec.configText = main.dump();
    // The text is packed as given, without parsing, so tests can pass malformed documents. The
    // uids are fixed: a main config naming another one leads to a lookup failure.
    spec.files.push_back({"fp-1", bytesOf(documentText)});
    spec.files.push_back({"net-1", model});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

inline TOLVA::Audio::RingtoneDetection::RingtoneConfiguration cleanerConfiguration() {
    // Fields not assigned below, such as energyThresholdCut, rescale and windowFuncName, keep the
    // defaults of the type.
    TOLVA::Audio::RingtoneDetection::RingtoneConfiguration c;
    c.skipFrame = {30000.0f, false};
    c.rescaleRange.filterRangeStart = 1;
    c.rescaleRange.filterRangeEnd = 33;
    c.rescaleRange.en = 100.0f;
    c.rescaleRange.ampl = 2000.0f;
    c.normalizationParams.weight_MU = {0.5f, -1.0f, 2.0f};
    c.normalizationParams.weight_SD = {2.0f, 4.0f};
    c.workingSampleRate = 16000;
    c.workingFrameDuration = 4;
    // Half of the 64-sample analysis frame, and the smallest step the cleaner accepts for it: a
    // frame may span at most two hops.
    c.step = 32;
    c.compressRate = 1;
    c.lpsEps = 1e-6f;
    c.frameCount = 2;
    return c;
}

inline TOLVA::Audio::RingtoneDetection::Manipulators::Params cleanerParams() {
    TOLVA::Audio::RingtoneDetection::Manipulators::Params p;
    p.workingRate = 16000;
    // 16000 samples per second * 4 ms / 1000 = 64. The three values have to agree with each other
    // and with the configuration above.
    p.workingSamples = 64;
    p.workingDurationMs = 4;
    return p;
}

// A classifier network in the manner of the native ones: a dynamic Input port that
// any reshape resizes, and one Output value, the number of evaluations so far.
class FakeClassifier : public TOLVA::INFER::IExecutableNetwork {
public:
    FakeClassifier() {
        using namespace TOLVA::INFER;
        // The input has no data and an open dimension (-1) until a reshape gives it both.
        inputs.push_back(Tensor{nullptr, TensorInfo{"Input", {1, -1}, TensorPrecision::Float32, TensorLayout::NC}});
        // Points at this object's own member, so evaluate() only has to assign it. A copy of the
        // fake would still point into the original.
        outputs.push_back(Tensor{&output, TensorInfo{"Output", {1, 1}, TensorPrecision::Float32, TensorLayout::NC}});
    }

    std::vector<TOLVA::INFER::Tensor>& getInputs() override { return inputs; }
    std::vector<TOLVA::INFER::Tensor>& getOutputs() override { return outputs; }
    void reshapeTensor(const TOLVA::INFER::Tensor& port, const std::vector<long>& dims) override {
        // Counted before the switches below, so refused and ignored calls count too.
        ++reshapes;
        if (refuseReshape) throw TOLVA::COMMON::QimInvalidParameterException("reshape refused");
        if (ignoreReshape) return;
        // Ports are compared by address: the caller must pass the element of getInputs() itself,
        // not a copy.
        if (&port != &inputs[0]) throw std::logic_error("reshape of a port not the first input");
        // Dims {1, 48} give 48 zeros. Two non-negative entries are required.
        buffer.assign(static_cast<size_t>(dims[0] * dims[1]), 0.0f);
        // Refreshed each time, because assign may move the storage.
        inputs[0].data = buffer.data();
        inputs[0].info.dims = dims;
    }
    void evaluate() override {
        // Stored before the output is set, so the count includes this run and the first evaluation
        // gives 1.
        seen.push_back(buffer);
        output = probability.value_or(static_cast<float>(seen.size()));
    }
    // Leaves the recorded inputs alone, so the evaluation count continues across a reset.
    void reset() override {}

    std::vector<std::vector<float>> seen;  // network input of every evaluation
    int reshapes = 0;
    bool ignoreReshape = false;
    bool refuseReshape = false;
    std::optional<float> probability;  // what every evaluation gives; else its count
    // The memory behind the Input port; callers fill it through the port's data pointer.
    std::vector<float> buffer;
    float output = 0.0f;
    std::vector<TOLVA::INFER::Tensor> inputs;
    std::vector<TOLVA::INFER::Tensor> outputs;
};

// 48000 * 10 / 1000 = 480 samples per channel in each frame.
inline constexpr TOLVA::Audio::StreamDescriptor k48k10ms{TOLVA::Audio::FrameDuration::Ms10,
                                                         TOLVA::Audio::SamplingRate::Hz48000};

// Keeps every probability a detector reports.
struct Recorder {
    std::vector<float> probabilities;
    std::shared_ptr<TOLVA::Audio::RingtoneDetection::ResultHandler> handler() {
        // Captures this, so the recorder must stay in place and outlive every handler it gives
        // out.
        auto fn = [this](float p) { probabilities.push_back(p); };
        return std::make_shared<
            TOLVA::InheritedLambdaForHandler<TOLVA::Audio::RingtoneDetection::ResultHandler, float, decltype(fn)>>(fn);
    }
};

}  // namespace ringtone_test
