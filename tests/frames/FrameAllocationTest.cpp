/*
 * Builds models in memory from pseudo-random weights, runs them through the real processor and
 * counts heap calls after a warm-up. The weight builders supply the network bytes,
 * classicContainer packs them with matching JSON documents, and countFrames creates a processor
 * from the result and feeds it a synthetic signal. Counting starts after the last warm-up frame
 * and stops before anything is torn down. The tests then hold the counts against zero, or against
 * a fixed allowance for the deep-filter network read from disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"
#include "inference/InferenceEngine.h"
#include "sdk/InheritedLambda.h"
#include "support/AllocationCounter.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"

// Once a few frames have sized every buffer, a frame through the noise-cancellation
// processor makes no heap call: every native network kind, with the classifiers and
// the statistics, at equal rates and with resampling. The deep-filter engine's frames
// stay within a small budget, all of it ONNX Runtime's own calls inside a run. This
// binary counts the C allocator's calls of the whole process, libraries included.
namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
using tolva_tools::MatrixData;
using tolva_tools::TensorData;
using tolva_tools::WeightWriter;
using json = nlohmann::json;

// At 10 ms a frame, the warm-up covers 100 ms of signal and the counted stretch 300 ms.
constexpr int kWarmUpFrames = 10;
constexpr int kCountedFrames = 30;

// A fixed seed gives the same weights on each run. That matters beyond repeatability: weights
// stored under one uid must be identical wherever that uid is used again.
class Random {
public:
    explicit Random(uint32_t seed) : x(seed) {}
    float next() {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        x = x * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Dividing by 2^23 gives 0 up to just under 2, and
        // the shift and halving bring that to [-0.5, 0.5). For example, 4194304 becomes 0.5, then
        // -0.5, then -0.25.
        return (static_cast<float>(x >> 8) / static_cast<float>(1u << 23) - 1.0f) * 0.5f;
    }
    std::vector<float> values(size_t n) {
        std::vector<float> v(n);
        for (float& f : v) f = next();
        return v;
    }
    MatrixData matrix(size_t rows, size_t cols) {
        return {static_cast<int32_t>(rows), static_cast<int32_t>(cols), values(rows * cols)};
    }
    TensorData tensor(std::vector<uint64_t> shape) {
        // The count is taken before the shape is moved into the result. An empty shape gives one
        // value.
        size_t n = 1;
        for (uint64_t d : shape) n *= d;
        return {std::move(shape), values(n)};
    }

private:
    uint32_t x;
};

constexpr size_t kState = 6;
constexpr size_t kInner = 4;

// One hidden layer over [state | f features], `outputs` gains.
WeightWriter modifyWeights(const std::string& version, size_t f, size_t outputs, bool norms) {
    Random rnd(3);
    const size_t s = kState;
    WeightWriter w;
    // Matrices are input by output here. With the 244 features and single output of the VAD test,
    // the first layer is 250 x 6 and the second 6 x 1, and each bias has as many values as its
    // layer has outputs.
    w.addString("Version", version)
        .addMatrices("WeightLinear", {rnd.matrix(s + f, s), rnd.matrix(s, outputs)})
        .addFloatVectors("BaesLinear", {rnd.values(s), rnd.values(outputs)})
        .addMatrices("WeightNonLinear", {rnd.matrix(s + f, s), rnd.matrix(s, outputs)})
        .addFloatVectors("BaesNonLinear", {rnd.values(s), rnd.values(outputs)})
        .addMatrix("WeightGRU", rnd.matrix(s + f, s))
        .addFloats("BaesGRU", rnd.values(s));
    // The layer-norm kind adds a gain and a bias per state value and a separate reset gate with
    // the shape of the main GRU matrix. The flag has to agree with the version string passed in,
    // as ncWeights pairs them.
    if (norms) {
        w.addFloatVectors("GainLinearNorm", {rnd.values(s)})
            .addFloatVectors("BiasLinearNorm", {rnd.values(s)})
            .addFloatVectors("GainNonLinearNorm", {rnd.values(s)})
            .addFloatVectors("BiasNonLinearNorm", {rnd.values(s)})
            .addMatrix("WeightGRU_reset", rnd.matrix(s + f, s))
            .addFloats("BiasGRU_reset", rnd.values(s));
    }
    return w;
}

WeightWriter sepDenseWeights(size_t f) {
    Random rnd(5);
    const size_t s = kState;
    const size_t i = kInner;
    WeightWriter w;
    // Each dense matrix is split into two narrower ones, from s + f inputs to i values and from
    // there to s. With f = 20 that is 26 x 4 + 4 x 6 = 128 weights in place of 26 x 6 = 156. A
    // last layer maps the state to f gains, so this kind has as many outputs as features.
    w.addString("Version", "0.0.7")
        .addMatrices("WeightLinears1", {rnd.matrix(s + f, i)})
        .addFloatVectors("BiasLinears1", {rnd.values(i)})
        .addMatrices("WeightNonLinears1", {rnd.matrix(s + f, i)})
        .addFloatVectors("BiasNonLinears1", {rnd.values(i)})
        .addMatrix("WeightGRUs1", rnd.matrix(s + f, i))
        .addFloats("BiasGRUs1", rnd.values(i))
        .addMatrices("WeightLinears2", {rnd.matrix(i, s)})
        .addFloatVectors("BiasLinears2", {rnd.values(s)})
        .addMatrices("WeightNonLinears2", {rnd.matrix(i, s)})
        .addFloatVectors("BiasNonLinears2", {rnd.values(s)})
        .addMatrix("WeightGRUs2", rnd.matrix(i, s))
        .addFloats("BiasGRUs2", rnd.values(s))
        .addFloatVectors("BiasLinearNorm", {rnd.values(s)})
        .addFloatVectors("BiasNonLinearNorm", {rnd.values(s)})
        .addFloatVectors("GainLinearNorm", {rnd.values(s)})
        .addFloatVectors("GainNonLinearNorm", {rnd.values(s)})
        .addMatrix("WeightGRU_resets1", rnd.matrix(s + f, i))
        .addFloats("BiasGRU_resets1", rnd.values(i))
        .addMatrix("WeightGRU_resets2", rnd.matrix(i, s))
        .addFloats("BiasGRU_resets2", rnd.values(s))
        .addMatrix("Wlast", rnd.matrix(s, f))
        .addFloats("Blast", rnd.values(f));
    return w;
}

WeightWriter miniWeights(size_t f) {
    Random rnd(7);
    const uint64_t s = kState;
    const uint64_t h = 5;
    WeightWriter w;
    // Tensor shapes are output by input, the reverse of the matrices above. The four linear layers
    // chain as s + f to s, s to h, h to s, and s to f, so each layer's second dimension must equal
    // the first dimension of the one before.
    w.addString("Version", "PNC_0.0.1")
        .addTensors("WeightLinear", {rnd.tensor({s, s + f}), rnd.tensor({h, s}), rnd.tensor({s, h}), rnd.tensor({f, s})})
        .addTensors("BaesLinear", {rnd.tensor({s}), rnd.tensor({h}), rnd.tensor({s}), rnd.tensor({f})})
        .addTensor("WeightGRU", rnd.tensor({s, s + f}))
        .addTensor("BaesGRU", rnd.tensor({s}));
    return w;
}

// The network's feature count must equal the number of bands in the document for the same rate, so
// it is derived from the demo geometry instead of being written down twice.
size_t bands(int32_t rate) {
    tolva_tools::demo::DemoModelOptions o;
    o.workingRate = rate;
    return tolva_tools::demo::demoGeometry(o).bandWidths.size();
}

enum class Kind { Modify, LayerNorm, SepDense, Mini };

// Each kind is built with f inputs and f gains, one per band, and with the version string that
// belongs to its layout. The return after the switch is reached only by a value outside the
// enumeration.
std::vector<uint8_t> ncWeights(Kind kind, size_t f) {
    switch (kind) {
        case Kind::Modify: return modifyWeights("0.0.5", f, f, false).bytes();
        case Kind::LayerNorm: return modifyWeights("0.0.6", f, f, true).bytes();
        case Kind::SepDense: return sepDenseWeights(f).bytes();
        case Kind::Mini: return miniWeights(f).bytes();
    }
    return {};
}

enum class Classifier { None, Vad, Csd };

// A container of the demo's document at the working rate with a network of the kind,
// and optionally a classifier (a modify network of one output) at classifierRate.
std::vector<uint8_t> classicContainer(Kind kind, int32_t rate, Classifier classifier, int32_t classifierRate) {
    tolva_tools::demo::DemoModelOptions options;
    options.workingRate = rate;
    json fp = tolva_tools::demo::demoFrameProcessorDocument(options);
    // The engine caches weights by file uid for the life of the process: one uid per set.
    const std::string ncUid = "nc-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(rate);
    // The VAD and the CSD share a uid at equal rates. This is sound because both use the same
    // builder, seed, band count and single output: classifier-8000 names the same bytes in either
    // case.
    const std::string classifierUid = "classifier-" + std::to_string(classifierRate);
    json main = tolva_tools::demo::demoMainConfiguration(ncUid);
    tolva_tools::ContainerSpec spec;
    if (classifier != Classifier::None) {
        tolva_tools::demo::DemoModelOptions c;
        c.workingRate = classifierRate;
        // The classifier has its own feature settings, so a second document is generated at its
        // rate and the listed keys are copied from it. Reading through at() throws if a key is
        // absent, where a const operator[] would be undefined.
        const json cdoc = tolva_tools::demo::demoFrameProcessorDocument(c);
        json block;
        for (const char* key : {"energyThresholdCut", "rescaleRange", "normalizationParams", "workingSampleRate",
                                "workingFrameDuration", "step", "compressRate", "lpsEps", "frameCount"}) {
            block[key] = cdoc.at(key);
        }
        const bool vad = classifier == Classifier::Vad;
        // The flag and the block must go under the same classifier's keys; vad selects both, and
        // the name used in the inference entry below.
        fp[vad ? "vadEnabled" : "csdEnabled"] = true;
        fp[vad ? "vadConfig" : "csdConfig"] = block;
        const std::string name = vad ? "Vad" : "Csd";
        // The JSON library reads a list of string-led pairs as an object. The extra braces around
        // the file entry make files an array holding one object; its fileUid must match the uid
        // under which the weights are added below.
        main["inferConfigs"].push_back({{"name", "inferConfig" + name},
                                        {"engType", "NATIVE"},
                                        {"deviceToRun", "CPU"},
                                        {"files", {{{"name", "nativeModel" + name}, {"fileUid", classifierUid}}}}});
        spec.files.push_back({classifierUid, modifyWeights("0.0.5", bands(classifierRate), 1, false).bytes()});
    }
    // The documents are serialised only here because the classifier branch still edits both of
    // them.
    const std::string fpText = fp.dump();
    spec.configText = main.dump();
    spec.files.push_back({"demo-fp", std::vector<uint8_t>(fpText.begin(), fpText.end())});
    spec.files.push_back({ncUid, ncWeights(kind, bands(rate))});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// A file that cannot be opened yields an empty vector and no error, so the caller has to check for
// that.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames of a tone in noise through a processor of sample type T, with statistics
// asked for on every frame when `stats` is set; the heap calls of the counted frames.
template <typename T>
allocation_counter::Counts countFrames(const std::vector<uint8_t>& model, SamplingRate rate, bool stats) {
    NC::Configuration configuration;
    // Output is requested at the stream's own rate, so resampling in a case comes from a model
    // whose working rate differs.
    configuration.outputSamplingRate = static_cast<int32_t>(rate);
    // Only a pointer and a size are handed over here, so the caller's vector must stay alive while
    // the processor may read it. It does, since the processor is local to this function.
    configuration.modelData = model.data();
    configuration.modelDataSize = model.size();
    using Handler = NC::ResultHandlerWithStats<T>;
    // The handler adds to this through a reference. A non-zero total at the end shows that frames
    // really were delivered, so a count of zero cannot come from a processor that did nothing.
    int32_t sink = 0;
    auto handler = std::make_shared<TOLVA::InheritedLambdaForHandler<Handler, typename Handler::value_type&,
                                                                     std::function<void(typename Handler::value_type&)>>>(
        [&sink](typename Handler::value_type& r) { sink += r.stats.talkTimeMs + static_cast<int32_t>(r.frame.size()); });
    // The second and fourth values follow stats in opposite senses: with statistics on they are
    // false and true, with statistics off true and false.
    auto supplier = std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier,
                                                                       std::function<NC::PerFrameConfiguration()>>>(
        [stats] { return NC::PerFrameConfiguration{false, !stats, false, stats, 80.0f}; });
    const auto processor =
        TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier, Handler>(
            TOLVA::SdkConfig{}, StreamDescriptor{FrameDuration::Ms10, rate}, configuration, supplier, handler);
    const size_t n = static_cast<size_t>(rate) / 100;
    // Allocated once and refilled in place, so the loop adds no heap calls of its own to the
    // count.
    std::vector<T> frame(n);
    uint32_t seed = 1;
    for (int k = 0; k < kWarmUpFrames + kCountedFrames; ++k) {
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
            // The sample index runs on across frames, which keeps the tone free of jumps at frame
            // borders. The peak stays near 0.35, about 11468 as int16, so the conversion below
            // cannot overflow.
            const float x = 0.3f * std::sin(0.06f * static_cast<float>(k * n + i)) + 0.05f * noise;
            frame[i] = std::is_same_v<T, float> ? static_cast<T>(x) : static_cast<T>(x * 32767.0f);
        }
        // Starts before frame 10 is processed, so frames 10 to 39 are counted, which is exactly
        // kCountedFrames.
        if (k == kWarmUpFrames) allocation_counter::start();
        processor->process(frame);
    }
    // Stopped before the expectation and before the processor is destroyed, since releasing its
    // buffers would show up as frees.
    const allocation_counter::Counts counts = allocation_counter::stop();
    EXPECT_NE(sink, 0);
    return counts;
}

// workingRate belongs to the model and streamRate to the audio; a case resamples when they differ.
// The defaults let a row without a classifier leave out the last two fields.
struct ClassicCase {
    const char* name;
    Kind kind;
    int32_t workingRate;
    SamplingRate streamRate;
    bool floatSamples;
    bool stats;
    Classifier classifier = Classifier::None;
    int32_t classifierRate = 16000;
};

TEST(FrameAllocation, WarmClassicFramesAllocateNothing) {
    const std::vector<ClassicCase> cases = {
        {"modify, 16 kHz model, 48 kHz float stream", Kind::Modify, 16000, SamplingRate::Hz48000, true, false},
        {"modify, equal rates, int16, statistics", Kind::Modify, 16000, SamplingRate::Hz16000, false, true},
        {"layer-norm, 48 kHz model, 16 kHz int16 stream, statistics", Kind::LayerNorm, 48000, SamplingRate::Hz16000,
         false, true},
        {"separable dense, equal rates, float", Kind::SepDense, 16000, SamplingRate::Hz16000, true, false},
        {"separable dense, 16 kHz model, 48 kHz int16 stream, statistics", Kind::SepDense, 16000,
         SamplingRate::Hz48000, false, true},
        {"mini, equal rates, float, statistics", Kind::Mini, 16000, SamplingRate::Hz16000, true, true},
        {"mini, 16 kHz model, 48 kHz int16 stream", Kind::Mini, 16000, SamplingRate::Hz48000, false, false},
        {"modify with VAD at 8 kHz, statistics", Kind::Modify, 16000, SamplingRate::Hz16000, true, true,
         Classifier::Vad, 8000},
        {"modify with VAD at equal rates", Kind::Modify, 16000, SamplingRate::Hz48000, false, false, Classifier::Vad,
         16000},
        {"modify with CSD at 8 kHz, statistics", Kind::Modify, 16000, SamplingRate::Hz16000, false, true,
         Classifier::Csd, 8000},
        {"layer-norm with CSD at equal rates, statistics", Kind::LayerNorm, 16000, SamplingRate::Hz48000, true, true,
         Classifier::Csd, 16000},
    };
    for (const ClassicCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The container is built before counting begins, so its many allocations do not matter.
        const auto model = classicContainer(c.kind, c.workingRate, c.classifier, c.classifierRate);
        const allocation_counter::Counts counts = c.floatSamples ? countFrames<float>(model, c.streamRate, c.stats)
                                                                 : countFrames<short>(model, c.streamRate, c.stats);
        // Frees are checked as well as allocations, because a warm frame that only released an
        // older buffer would leave the first count at zero.
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
    }
}

// Allocations that a warm deep-filter frame may make, all of them inside ONNX
// Runtime's run of the network (one hop per frame here); each is freed again within
// the frame.
constexpr size_t kDeepFilterAllocationsPerFrame = 25;

TEST(FrameAllocation, WarmDeepFilterFramesStayWithinTheRuntimesBudget) {
    const auto network = readFile(TOLVA_MODELS_DIR "/df_fixture.ort");
    // Stops the test at once if the network could not be read, before an empty one is packed into
    // a container.
    ASSERT_FALSE(network.empty());
    const auto model = dfnet_test::dfModelContainer(dfnet_test::ModelShape{}, network);
    struct Run {
        const char* name;
        allocation_counter::Counts counts;
    };
    // The runs finish one after another while the array is initialised, so the printing and checks
    // below fall outside the counted stretches.
    const Run runs[] = {
        {"float, 48 kHz, statistics", countFrames<float>(model, SamplingRate::Hz48000, true)},
        {"int16, 48 kHz", countFrames<short>(model, SamplingRate::Hz48000, false)},
        {"float, 16 kHz resampled to the model's rate", countFrames<float>(model, SamplingRate::Hz16000, false)},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        // The averages serve the printout only. The limit applies to the total, 25 x 30 = 750
        // allocations, so one frame may exceed 25 if others stay below it.
        const double allocations = static_cast<double>(r.counts.allocations) / kCountedFrames;
        const double frees = static_cast<double>(r.counts.frees) / kCountedFrames;
        std::printf("deep filter, warm frame (%s): %.1f allocations and %.1f frees\n", r.name, allocations, frees);
        EXPECT_LE(r.counts.allocations, kDeepFilterAllocationsPerFrame * kCountedFrames);
        EXPECT_EQ(r.counts.allocations, r.counts.frees);  // nothing a frame takes outlives it
    }
}

// The modify-VAD kind cannot drive a processor (its ports refuse the cleaners' use), so
// its network is stepped directly.
TEST(FrameAllocation, WarmModifyVadStepsAllocateNothing) {
    auto configuration = std::make_shared<TOLVA::INFER::ExecutableNetworkConfiguration>();
    // This differs from the nc- and classifier- uids above, so the engine's cache cannot return
    // one of their networks.
    configuration->fileUid = "vad-allocation";
    configuration->modelBlob =
        std::make_shared<std::vector<uint8_t>>(modifyWeights("VAD_0.0.1", 244, 1, false).bytes());
    const auto network = TOLVA::INFER::InferenceEngine::getInstance().loadNetwork(configuration);
    auto step = [&] {
        // Writes straight into the network's input buffer, so the values must be in place before
        // evaluate. The loop covers the 244 features the weights were built for, with a repeating
        // ramp: index 9 gives 9 % 7 = 2 and so 0.02.
        auto* in = static_cast<float*>(network->getInputs()[0].data);
        for (size_t i = 0; i < 244; ++i) in[i] = 0.01f * static_cast<float>(i % 7);
        network->evaluate();
    };
    // The warm-up runs outside the counted callable, so buffers sized during the first steps are
    // not charged to the measured ones. No allocation or free is allowed after that.
    for (int k = 0; k < kWarmUpFrames; ++k) step();
    EXPECT_EQ(allocation_counter::count([&] {
                  for (int k = 0; k < kCountedFrames; ++k) step();
              }).calls(),
              0u);
}

}  // namespace
