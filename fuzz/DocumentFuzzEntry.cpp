/*
 * Places the fuzzed bytes as the frame processor's document inside a well-formed container, so
 * that they reach the code that reads the document instead of failing at the container. The
 * noise-cancellation and ringtone entries pair it with a small native network and push a few tone
 * frames through, returning whether all of that finished. The deep-filter entry goes only as far
 * as the request for a network and returns whether that point was reached.
 */
#include "DocumentFuzzEntry.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Attempt.h"
#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "common/QimException.h"
#include "demomodel/DemoModel.h"
#include "sdk/InheritedLambda.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"

namespace tolva_fuzz {
namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RD = TOLVA::Audio::RingtoneDetection;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;

constexpr StreamDescriptor kStream{FrameDuration::Ms10, SamplingRate::Hz16000};
// 16000 Hz for 10 ms is 160 samples; this has to change together with kStream.
constexpr std::size_t kFrameSamples = 160;
constexpr int kFrames = 4;

// The demo model's gate network: a real native network the documents can be
// paired with (built once).
const std::vector<uint8_t>& gateWeights() {
    static const std::vector<uint8_t> weights = tolva_tools::demo::demoGateWeights({});
    return weights;
}

// A native classifier over the gate's 80 features that gives one probability (a modify
// GRU with a state of 1 and zero weights: 0.5 on every hop), for the ringtone detector,
// which reads one value.
const std::vector<uint8_t>& probabilityWeights() {
    static const std::vector<uint8_t> weights = [] {
        using tolva_tools::MatrixData;
        // The state of 1 plus the 80 features, so each matrix called none holds 81 zeros.
        constexpr int32_t kInputs = 1 + 80;
        const MatrixData none{kInputs, 1, std::vector<float>(kInputs, 0.0f)};
        tolva_tools::WeightWriter w;
        w.addString("Version", "0.0.5")
            .addMatrices("WeightLinear", {none, MatrixData{1, 1, {0.0f}}})
            .addFloatVectors("BaesLinear", {{0.0f}, {0.0f}})
            .addMatrices("WeightNonLinear", {none, MatrixData{1, 1, {0.0f}}})
            .addFloatVectors("BaesNonLinear", {{0.0f}, {0.0f}})
            .addMatrix("WeightGRU", none)
            .addFloats("BaesGRU", {0.0f});
        return w.bytes();
    }();
    return weights;
}

// A container whose main configuration names the document "fp" as the frame
// processor's "fpConfig" and the network (by default the gate) under the inference
// configuration and file names the processor looks for.
std::vector<uint8_t> container(const uint8_t* data, std::size_t size, const std::string& processorType, bool deepFilter,
                               const std::string& inferName, const std::string& networkName,
                               const std::vector<uint8_t>& network = gateWeights()) {
    // A braced list made up of pairs that start with a string becomes a JSON object, other lists
    // become arrays. The additional braces around the entries of "files" and "inferConfigs"
    // therefore make arrays of one object, and dropping them would change the document's shape.
    const nlohmann::json main = {
        {"frameProcessorConfig",
         {{"processorType", processorType},
          {"isDeepFilterNet", deepFilter},
          {"files", {{{"name", "fpConfig"}, {"fileUid", "fp"}}}}}},
        {"inferConfigs",
         {{{"name", inferName},
           {"engType", "NATIVE"},
           {"deviceToRun", "CPU"},
           {"threadCount", 1},
           {"files", {{{"name", networkName}, {"fileUid", "fuzz-gate"}}}}}}},
    };
    tolva_tools::ContainerSpec spec;
    spec.configText = main.dump();
    // The uids given here must equal the fileUid values in the JSON above, or the document and the
    // network would not be found. The fuzzed bytes are copied unchanged, and a size of 0 gives an
    // empty file.
    spec.files.push_back({"fp", std::vector<uint8_t>(data, data + size)});
    spec.files.push_back({"fuzz-gate", network});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

template <typename T>
std::vector<T> toneFrame(int k) {
    std::vector<T> frame(kFrameSamples);
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
        // The phase counts from the start of the stream: frame 1 begins at sample 160, so
        // successive frames join into one sine of about 127 Hz. Float samples are scaled down by
        // 32768, which puts the peak of 8000 at about 0.24, the same level as in the short
        // version.
        const double v = 8000.0 * std::sin(0.05 * static_cast<double>(k * kFrameSamples + i));
        frame[i] = static_cast<T>(std::is_same_v<T, float> ? v / 32768.0 : v);
    }
    return frame;
}

}  // namespace

bool fuzzNcDocument(const uint8_t* data, std::size_t size) {
    return attemptAllowingAssertions([&] {
        // Declared ahead of the processor because the configuration holds only a pointer to these
        // bytes; they are destroyed after it.
        const std::vector<uint8_t> bytes = container(data, size, "nc", false, "inferConfigNc", "nativeModelNc");
        NC::Configuration configuration{16000, L"", bytes.data(), bytes.size()};
        // In field order, bypass and skipStats are off, the background speaker fix and
        // publishStats are on, and the suppression level is 80. Frames are thus asked to go
        // through the processing and the statistics rather than around them.
        auto supplier = std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier,
                                                                           NC::PerFrameConfiguration (*)()>>(
            [] { return NC::PerFrameConfiguration{false, false, true, true, 80.0f}; });
        auto store = [](NC::Result<float>&) {};
        auto handler = std::make_shared<
            TOLVA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>, NC::Result<float>&, decltype(store)>>(
            store);
        auto processor =
            TOLVA::createFrameProcessor<float, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier,
                                        NC::ResultHandlerWithStats<float>>({}, kStream, configuration, supplier,
                                                                           handler);
        // Four frames make 640 samples, or 40 ms, so state kept between calls is exercised and not
        // just the first call.
        for (int k = 0; k < kFrames; ++k) {
            processor->process(toneFrame<float>(k));
        }
    });
}

bool fuzzDfDocument(const uint8_t* data, std::size_t size) {
    // Lives outside the attempt so that it survives the exception that ends it.
    bool reachedNetwork = false;
    // The result is ignored because the network factory throws whenever it is called; success is
    // told by the flag alone.
    attemptAllowingAssertions([&] {
        const std::vector<uint8_t> bytes = container(data, size, "nc", true, "inferConfig", "onnx");
        NC::Configuration configuration{16000, L"", bytes.data(), bytes.size()};
        // The return type is spelled out because a lambda whose body only throws would be deduced
        // to return void.
        NC::DfProcessor processor(
            kStream, configuration, [&reachedNetwork](const auto&) -> std::shared_ptr<TOLVA::INFER::IExecutableNetwork> {
                reachedNetwork = true;
                throw TOLVA::COMMON::QimModelLoadingException("fuzz: no deep-filter network");
            });
    });
    return reachedNetwork;
}

bool fuzzRingtoneDocument(const uint8_t* data, std::size_t size) {
    return attemptAllowingAssertions([&] {
        const std::vector<uint8_t> bytes =
            container(data, size, "rtd", false, "inferConfig", "ringtoneModel", probabilityWeights());
        struct Ignore : RD::ResultHandler {
            void handle(float) override {}
        };
        // The configuration is a temporary, but the bytes it points at stay in scope until the
        // processor is gone. This entry uses short samples, while the noise-cancellation one uses
        // float.
        RD::Processor<short> processor(kStream, RD::Configuration{L"", bytes.data(), bytes.size()},
                                       std::make_shared<Ignore>());
        for (int k = 0; k < kFrames; ++k) {
            processor.process(toneFrame<short>(k));
        }
    });
}

}  // namespace tolva_fuzz
