// Models opened through the shipped library, one row per case. A model that no
// network can run on every frame is refused when the session opens: a NULL session
// and the session-start record naming the reason, never a crash. A model that opens
// runs every frame: every output sample is finite, and a network output that is not
// finite fails its frame through the failure record, once, after which the session
// passes the audio through.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CApiFixture.h"
#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"
#include "support/AddressSpaceLimit.h"

using capi_test::CApi;
using capi_test::records;

namespace {

using json = nlohmann::json;
using tolva_tools::MatrixData;
using tolva_tools::TensorData;
using tolva_tools::WeightWriter;
namespace demo = tolva_tools::demo;

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> modelFile(const std::string& name) { return fileBytes(std::string(TOLVA_MODELS_DIR) + "/" + name); }

// The demo model's frame-processor document (16 kHz, 20 ms frames: 80 features per
// hop), changed by `edit`.
json demoDocument(const std::function<void(json&)>& edit = {}, int32_t rate = 16000) {
    demo::DemoModelOptions options;
    options.workingRate = rate;
    json document = demo::demoFrameProcessorDocument(options);
    if (edit) edit(document);
    return document;
}

// A classic model of the document over a network stored under its own uid (weights
// and runtimes are cached by uid for the life of the process).
std::vector<uint8_t> classicContainer(const std::string& uid, std::vector<uint8_t> network,
                                      const std::string& engineType = "ONNX", int32_t threadCount = 1,
                                      const json& document = demoDocument(), const json& extraInferConfig = {},
                                      std::vector<uint8_t> extraNetwork = {}) {
    const std::string fp = document.dump();
    json config = demo::demoMainConfiguration(uid);
    config["inferConfigs"][0]["engType"] = engineType;
    config["inferConfigs"][0]["threadCount"] = threadCount;
    tolva_tools::ContainerSpec spec;
    if (!extraInferConfig.is_null()) {
        config["inferConfigs"].push_back(extraInferConfig);
        spec.files.push_back({extraInferConfig["files"][0]["fileUid"].get<std::string>(), std::move(extraNetwork)});
    }
    spec.configText = config.dump();
    spec.files.push_back({"demo-fp", std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({uid, std::move(network)});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// The demo model's own network with records put in front: the first record of a name
// wins, so a new "Version" relabels the network's kind.
std::vector<uint8_t> demoWeightsAfter(const WeightWriter& front) {
    std::vector<uint8_t> bytes = front.bytes();
    const std::vector<uint8_t> weights = demo::demoGateWeights(demo::DemoModelOptions{});
    bytes.insert(bytes.end(), weights.begin(), weights.end());
    return bytes;
}

std::vector<uint8_t> demoWeightsAs(const std::string& version) {
    return demoWeightsAfter(WeightWriter().addString("Version", version));
}

TensorData zeros(std::vector<uint64_t> shape) {
    uint64_t n = 1;
    for (const uint64_t d : shape) n *= d;
    return {std::move(shape), std::vector<float>(n, 0.0f)};
}

// A mini GRU (state 2, 3 features, 4 outputs) with a fifth "WeightLinear" tensor that
// claims 64 outputs.
std::vector<uint8_t> miniWithFiveTensors() {
    WeightWriter w;
    w.addString("Version", "PNC_0.0.1")
        .addTensors("WeightLinear", {zeros({2, 5}), zeros({3, 2}), zeros({2, 3}), zeros({4, 2}), zeros({64, 2})})
        .addTensors("BaesLinear", {zeros({2}), zeros({3}), zeros({2}), zeros({4}), zeros({64})})
        .addTensor("WeightGRU", zeros({2, 5}))
        .addTensor("BaesGRU", zeros({2}));
    return w.bytes();
}

// A modify GRU over the demo's 80 features (state 1) whose one hidden layer adds a
// bias of 3e38 to the state it reads: finite weights, but the state overflows on the
// second hop and the output layer's zero weights turn it into NaN gains.
std::vector<uint8_t> overflowingGru() {
    constexpr int32_t kFeatures = 80;
    constexpr int32_t kInputs = 1 + kFeatures;
    MatrixData carry{kInputs, 1, std::vector<float>(kInputs, 0.0f)};
    carry.values[0] = 1.0f;  // the state row
    const MatrixData none{kInputs, 1, std::vector<float>(kInputs, 0.0f)};
    const MatrixData output{1, kFeatures, std::vector<float>(kFeatures, 0.0f)};
    const MatrixData stateOnly{1, 1, {0.0f}};
    WeightWriter w;
    w.addString("Version", "0.0.5")
        .addMatrices("WeightLinear", {carry, stateOnly})
        .addFloatVectors("BaesLinear", {{3e38f}, {0.0f}})
        .addMatrices("WeightNonLinear", {none, output})
        .addFloatVectors("BaesNonLinear", {{0.0f}, std::vector<float>(kFeatures, 0.0f)})
        .addMatrix("WeightGRU", none)
        .addFloats("BaesGRU", {0.0f});
    return w.bytes();
}

// The demo document with a VAD classifier whose two hops of 24 features make 48, and
// its network.
std::vector<uint8_t> classicWithVad(const std::string& uid, std::vector<uint8_t> vadNetwork) {
    const json document = demoDocument([](json& d) {
        d["vadEnabled"] = true;
        d["vadConfig"] = {{"energyThresholdCut", {{"enable", false}, {"cutRefEn", 0}}},
                          {"rescaleRange",
                           {{"rescale", false},
                            {"filterRangeStart", 1},
                            {"filterRangeEnd", 33},
                            {"coefficientNumber", 161},
                            {"en", 0},
                            {"ampl", 1}}},
                          {"normalizationParams", {{"weight_MU", {0.0}}, {"weight_SD", {1.0}}}},
                          {"workingSampleRate", 16000},
                          {"workingFrameDuration", 20},
                          {"step", 160},
                          {"compressRate", 1},
                          {"lpsEps", 1e-3},
                          {"frameCount", 2}};
    });
    const json vad = {{"name", "inferConfigVad"},
                      {"engType", "ONNX"},
                      {"deviceToRun", "CPU"},
                      {"files", {{{"name", "nativeModelVad"}, {"fileUid", uid + "-vad"}}}}};
    return classicContainer(uid, demo::demoGateWeights(demo::DemoModelOptions{}), "NATIVE", 1, document, vad,
                            std::move(vadNetwork));
}

// A classic model at 88.2 kHz with 32 ms frames (2822 samples, hops of 1411): one
// uncompressed band of 1411 bins under a gate of as many values.
std::vector<uint8_t> classicAt88200() {
    const json document = demoDocument([](json& d) {
        d["workingSampleRate"] = 88200;
        d["workingFrameDuration"] = 32;
        d["step"] = 1411;
        d["compressRate"] = 0;
        d["rescaleRange"]["filterRangeEnd"] = 1412;
        d["rescaleRange"]["coefficientNumber"] = 1412;
        d["normalizationParams"] = {{"weight_MU", std::vector<float>(1411, 21.0f)}, {"weight_SD", {2.0}}};
    });
    return classicContainer("gate-1411", modelFile("table_gate_1411.ort"), "ONNX", 1, document);
}

std::vector<uint8_t> deepFilter(const std::string& uid, const std::string& network,
                                const std::function<void(dfnet_test::ModelShape&)>& edit = {}) {
    dfnet_test::ModelShape shape;
    if (edit) edit(shape);
    return dfnet_test::dfModelContainer(shape, modelFile(network), "ONNX", uid);
}

// What a record says after its message: the reason.
std::string reasonOf(const std::string& record) {
    const size_t at = record.find(" reason=");
    return at == std::string::npos ? record : record.substr(0, 8) + record.substr(at);
}

// The reason as the record shows it: quotes escaped.
std::string quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

enum class Outcome {
    Refused,       // NULL session, the session-start record with `reason`
    FailsOnce,     // opens; every output finite; one failure record with `reason`
    RunsCleanly,   // opens; every output finite; no record
};

struct Row {
    const char* name;
    std::vector<uint8_t> container;
    Outcome outcome;
    std::string reason;  // in the record
};

const char* outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Refused: return "refused at open";
        case Outcome::FailsOnce: return "opens, every frame finite, one failure record";
        case Outcome::RunsCleanly: return "opens, every frame finite, no record";
    }
    return "";
}

constexpr size_t kFrames = 150;  // 1.5 s of 10 ms frames at 48 kHz

}  // namespace

class ModelTable : public CApi {
protected:
    // Opens a float session at 48 kHz on the container and filters a tone in noise;
    // returns the records, or nothing when the session was refused (then `refusal`
    // holds the one record).
    std::optional<std::vector<std::string>> filter(const std::vector<uint8_t>& container, std::string& refusal,
                                                   size_t& nonFinite) {
        const auto path = dir_.path() / "noisefilter-a.tiv";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
        tolva_test::StderrCapture capture;
        void* session = audio_filter_create_v2(48000, 48000, options(path.string(), true).c_str(), stream().c_str());
        if (session == nullptr) {
            const auto got = records(capture);
            refusal = got.size() == 1 ? got[0] : capture.text();
            return std::nullopt;
        }
        std::mt19937 rnd(7);
        std::uniform_real_distribution<float> noise(-0.06f, 0.06f);
        nonFinite = 0;
        for (size_t f = 0; f < kFrames; ++f) {
            std::vector<float> in(480), out(480, 0.0f);
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = 0.25f * static_cast<float>(std::sin(0.0576 * static_cast<double>(f * 480 + i))) + noise(rnd);
            }
            audio_filter_process_float_v2(session, in.size(), in.data(), out.size(), out.data());
            for (const float v : out) nonFinite += std::isfinite(v) ? 0 : 1;
        }
        audio_filter_destroy(session);
        return records(capture);
    }
};

TEST_F(ModelTable, AModelThatOpensRunsEveryFrame) {
    load();
    const std::string nc = "Invalid noise-cancellation model: ";
    const std::string df = "DfProcessor::initInferEngine(): ";
    const std::string notFinite = " holds a value that is not finite";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Row> rows = {
        // Ports that do not hold exactly what the document feeds them.
        {"static ONNX input one value larger than the features",
         classicContainer("gate-81", modelFile("table_gate_81.ort")), Outcome::Refused,
         nc + "the network's input \"Input\" holds 81 values, not the 80 features of the document."},
        {"static ONNX input smaller than the features",
         classicContainer("gate-80-at-32k", modelFile("table_gate_80.ort"), "ONNX", 1, demoDocument({}, 32000)),
         Outcome::Refused, nc + "the network's input \"Input\" holds 80 values, not the 160 features of the document."},
        {"empty band, static ONNX input",
         classicContainer("gate-80-empty", modelFile("table_gate_80.ort"), "ONNX", 1,
                          demoDocument([](json& d) { d["rescaleRange"]["filterRangeEnd"] = 1; })),
         Outcome::Refused, nc + "the band [1, 1) yields no network input."},
        {"empty band, dynamic ONNX input",
         classicContainer("scale-empty", modelFile("onnx_scale.ort"), "ONNX", 1,
                          demoDocument([](json& d) { d["rescaleRange"]["filterRangeEnd"] = 1; })),
         Outcome::Refused, nc + "the band [1, 1) yields no network input."},
        {"empty band, native GRU",
         demo::buildNativeContainer(demoDocument([](json& d) { d["rescaleRange"]["filterRangeEnd"] = 1; }),
                                    demo::demoGateWeights(demo::DemoModelOptions{})),
         Outcome::Refused, nc + "the band [1, 1) yields no network input."},
        {"native GRU under frameCount 2",
         demo::buildNativeContainer(demoDocument([](json& d) { d["frameCount"] = 2; }),
                                    demo::demoGateWeights(demo::DemoModelOptions{})),
         Outcome::Refused, nc + "the network's input \"Input\" takes 80 values, not the 160 features of the document."},
        {"demo weights as the layer-normalised kind",
         demo::buildNativeContainer(demoDocument(), demoWeightsAs("0.0.6")),
         Outcome::Refused,
         "GruExecutableNetworkFactory::create: the weights do not run as their kind: "
         "GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset"},
        {"demo weights as the layer-normalised VAD kind",
         demo::buildNativeContainer(demoDocument(),
                                    demoWeightsAs("VAD_0.0.2")),
         Outcome::Refused,
         "GruExecutableNetworkFactory::create: the weights do not run as their kind: "
         "GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset"},
        {"demo weights as the modify VAD kind",
         demo::buildNativeContainer(demoDocument(),
                                    demoWeightsAs("VAD_0.0.1")),
         Outcome::Refused,
         "GruExecutableNetworkFactory::create: the weights do not run as their kind: "
         "GruModifyVadExecutableNetworkRuntime::run: incorrect input dimensions."},
        {"classifier ONNX input [1, 80] under its 48 features", classicWithVad("vad-80", modelFile("table_gate_80.ort")),
         Outcome::Refused,
         "Invalid VAD classifier of the noise-cancellation model: the network's input \"Input\" holds 80 values, not "
         "the 48 features of the document."},
        {"deep-filter log input larger than the features", deepFilter("df-482", "table_df_log_482.ort"),
         Outcome::RunsCleanly, ""},
        {"deep-filter complex input larger than the features", deepFilter("df-cplx-18", "table_df_cplx_18.ort"),
         Outcome::RunsCleanly, ""},
        {"deep filter without complex features (ndDf 0)",
         deepFilter("df-nd-0", "df_fixture.ort", [](dfnet_test::ModelShape& s) { s.ndDf = 0; }), Outcome::Refused,
         "Invalid deep-filter model: ndDf 0 gives the network no complex features."},
        // Bounds on what one frame may cost.
        {"deep-filter state of 2,000,000 floats", deepFilter("df-big-state", "table_df_big_state.ort"),
         Outcome::Refused,
         df + "Failed to load network: InferenceEngine::loadNetwork: the network's input \"state\" holds 2000000 "
              "elements, more than the 1000000 a port may hold"},
        {"ONNX gate through a Loop of 20000 steps (ORT format)", classicContainer("loop", modelFile("table_gate_loop.ort")),
         Outcome::Refused, "OnnxExecutableNetwork: the graph holds the Loop node \"steps\", whose number of steps has no bound"},
        {"Loop inside an If branch (ONNX format)",
         classicContainer("nested-loop", modelFile("table_gate_nested_loop.onnx")), Outcome::Refused,
         "OnnxExecutableNetwork: the graph holds the Loop node \"inner\", whose number of steps has no bound"},
        {"native weights holding a NaN",
         demo::buildNativeContainer(demoDocument(), demoWeightsAfter(WeightWriter().addFloats("BaesGRU", {nan}))),
         Outcome::Refused, "loadWeight(): Failed to load the weight. The record \"BaesGRU\" holds a value that is not finite."},
        // Geometries that cannot give correct audio, refused by what is wrong.
        {"30 ms classic model at 44.1 kHz",
         demo::buildNativeContainer(demoDocument([](json& d) {
                                        d["workingSampleRate"] = 44100, d["workingFrameDuration"] = 30, d["step"] = 662;
                                    }),
                                    demo::demoGateWeights(demo::DemoModelOptions{})),
         Outcome::Refused, nc + "a 30 ms frame at 44100 Hz is 1323 samples, an odd length whose hops cannot overlap by half."},
        {"32 ms classic model at 44.1 kHz",
         demo::buildNativeContainer(demoDocument([](json& d) {
                                        d["workingSampleRate"] = 44100, d["workingFrameDuration"] = 32, d["step"] = 706;
                                    }),
                                    demo::demoGateWeights(demo::DemoModelOptions{})),
         Outcome::Refused, nc + "a 32 ms frame at 44100 Hz is 1411 samples, an odd length whose hops cannot overlap by half."},
        // Network outputs that are not finite: the frame fails, once.
        {"ONNX gate computing 0/0", classicContainer("gate-nan", modelFile("table_gate_nan.ort")), Outcome::FailsOnce,
         "MainCleaner::infer: the network's output \"Output\"" + notFinite},
        {"ONNX gate computing 1/0", classicContainer("gate-inf", modelFile("table_gate_inf.ort")), Outcome::FailsOnce,
         "MainCleaner::infer: the network's output \"Output\"" + notFinite},
        {"native GRU with a bias of 3e38", demo::buildNativeContainer(demoDocument(), overflowingGru()),
         Outcome::FailsOnce, "MainCleaner::infer: the network's output \"Output\"" + notFinite},
        {"deep-filter mask NaN", deepFilter("df-nan-mask", "table_df_nan_mask.ort"), Outcome::FailsOnce,
         "DfProcessor::infer(): the network's output \"mask\"" + notFinite},
        {"deep-filter coefficients NaN", deepFilter("df-nan-coefs", "table_df_nan_coefs.ort"), Outcome::FailsOnce,
         "DfProcessor::infer(): the network's output \"coefs\"" + notFinite},
        // Models that work, some of them refused before.
        {"20 kHz classic model", [] {
             demo::DemoModelOptions options;
             options.workingRate = 20000;
             return demo::buildDemoContainer(options);
         }(), Outcome::RunsCleanly, ""},
        {"20 kHz deep filter",
         deepFilter("df-20k", "table_df_20k.ort",
                    [](dfnet_test::ModelShape& s) {
                        s.workingRate = 20000, s.step = 200, s.frameLength = 400;
                    }),
         Outcome::RunsCleanly, ""},
        {"88.2 kHz 32 ms classic model", classicAt88200(), Outcome::RunsCleanly, ""},
        // Controls: the models that worked before work the same.
        {"demo model", fileBytes(std::string(TOLVA_DEMO_DIR) + "/noisefilter.tiv"), Outcome::RunsCleanly, ""},
        {"48 kHz benchmark model", fileBytes(std::string(TOLVA_DEMO_DIR) + "/benchmodel-48k.tiv"), Outcome::RunsCleanly, ""},
        {"16 kHz benchmark model", fileBytes(std::string(TOLVA_DEMO_DIR) + "/benchmodel-16k.tiv"), Outcome::RunsCleanly, ""},
        {"deep-filter fixture", deepFilter("df-fixture", "df_fixture.ort"), Outcome::RunsCleanly, ""},
        // The refusals of the networks that stood before.
        {"sequence port", dfnet_test::dfModelContainer({}, modelFile("onnx_sequence.onnx"), "ONNX", "sequence"),
         Outcome::Refused, "OnnxExecutableNetwork: input \"s\" is a sequence, not a tensor"},
        {"port past the element cap", dfnet_test::dfModelContainer({}, modelFile("onnx_huge.ort"), "ONNX", "huge"),
         Outcome::Refused, "TensorInfo::totalNumberOfElements: the element count of \"x\" is out of range"},
        {"threads past the bound", classicContainer("threads", modelFile("onnx_scale.ort"), "ONNX", 17), Outcome::Refused,
         "OnnxExecutableNetworkRuntime: Invalid configuration: threadCount 17 is above the limit of 16"},
        // The native networks' own check of their weights' sizes refuses the model with
        // its text, and writes no assertion dump.
        {"mini GRU with a fifth tensor", classicContainer("mini-five", miniWithFiveTensors(), "NATIVE"),
         Outcome::Refused,
         "GruExecutableNetworkFactory::create: the weights do not run as their kind: GruMiniModule::GruMiniModule: "
         "wrong weights' sizes."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string refusal;
        size_t nonFinite = 0;
        const auto got = filter(row.container, refusal, nonFinite);
        std::string seen;
        if (!got) {
            seen = reasonOf(refusal);
            EXPECT_EQ(row.outcome, Outcome::Refused) << refusal;
            EXPECT_TRUE(refusal.starts_with(R"(code=118 msg="could not start noise cancellation for this stream" )"))
                << refusal;
            EXPECT_NE(refusal.find(quoted(row.reason)), std::string::npos) << refusal;
            EXPECT_FALSE(std::filesystem::exists(dir_.path() / "QIM" / "logs" / "qim-assert-dump.txt"))
                << "a refusal writes no assertion dump";
        } else {
            seen = std::to_string(kFrames) + " frames, " + std::to_string(nonFinite) + " samples not finite, " +
                   std::to_string(got->size()) + " records" + (got->empty() ? "" : ": " + reasonOf(got->front()));
            EXPECT_NE(row.outcome, Outcome::Refused);
            EXPECT_EQ(nonFinite, 0u);
            if (row.outcome == Outcome::FailsOnce) {
                ASSERT_EQ(got->size(), 1u);
                EXPECT_TRUE(got->front().starts_with("code=119 ")) << got->front();
                EXPECT_NE(got->front().find(quoted(row.reason)), std::string::npos) << got->front();
            } else {
                EXPECT_TRUE(got->empty()) << got->front();
            }
        }
        std::printf("| %-52s | %-46s | %s\n", row.name, outcomeText(row.outcome), seen.c_str());
    }
}

namespace {

// What one session on a container did: opened or refused, its records, and its output.
struct SessionRun {
    bool opened = false;
    std::vector<std::string> records;
    std::string capture;  // everything on standard error
    size_t nonFinite = 0;
    double outputRms = 0;  // of the last 50 frames, at full scale 1
};

// A session on the container (written as the model file) at `rate`, float or 16-bit,
// fed 1.5 s of a tone in noise.
SessionRun runSession(const std::filesystem::path& dir, const std::vector<uint8_t>& container, uint32_t rate,
                      bool useFloat) {
    const auto path = dir / "noisefilter-a.tiv";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    SessionRun run;
    tolva_test::StderrCapture capture;
    const std::string options =
        R"({"modelPath":")" + path.string() + R"(","useFloat":)" + (useFloat ? "true" : "false") + "}";
    const std::string stream = R"({"url":"ws://127.0.0.1:9","roomId":"r1","roomName":"Room",)"
                               R"("participantIdentity":"pi","participantId":"p1","trackId":"t1"})";
    void* session = audio_filter_create_v2(rate, rate, options.c_str(), stream.c_str());
    run.opened = session != nullptr;
    if (session != nullptr) {
        const size_t n = rate / 100;
        std::mt19937 rnd(7);
        std::uniform_real_distribution<float> noise(-0.06f, 0.06f);
        double energy = 0;
        size_t counted = 0;
        for (size_t f = 0; f < kFrames; ++f) {
            std::vector<float> in(n), out(n, 0.0f);
            for (size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(f * n + i) / rate;
                in[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440 * t)) + noise(rnd);
            }
            if (useFloat) {
                audio_filter_process_float_v2(session, n, in.data(), n, out.data());
            } else {
                std::vector<int16_t> in16(n), out16(n, 0);
                for (size_t i = 0; i < n; ++i) in16[i] = static_cast<int16_t>(in[i] * 32767.0f);
                audio_filter_process_int16_v2(session, n, in16.data(), n, out16.data());
                for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(out16[i]) / 32768.0f;
            }
            for (const float v : out) {
                run.nonFinite += std::isfinite(v) ? 0 : 1;
                if (f + 50 >= kFrames && std::isfinite(v)) {
                    energy += static_cast<double>(v) * v;
                    ++counted;
                }
            }
        }
        audio_filter_destroy(session);
        run.outputRms = counted == 0 ? 0 : std::sqrt(energy / static_cast<double>(counted));
    }
    run.records = records(capture);
    run.capture = capture.text();
    return run;
}

// What a row expects of a session, "" when it saw that.
std::string judge(const Row& row, const SessionRun& run) {
    const std::string reason = quoted(row.reason);
    const auto has = [&](const std::string& record, const char* code) {
        return record.starts_with(code) && record.find(reason) != std::string::npos;
    };
    switch (row.outcome) {
        case Outcome::Refused:
            if (run.opened || run.records.size() != 1 || !has(run.records[0], "code=118 ")) {
                return "not refused as expected: " + run.capture;
            }
            return {};
        case Outcome::FailsOnce:
            if (!run.opened || run.nonFinite != 0 || run.records.size() != 1 || !has(run.records[0], "code=119 ")) {
                return "no single failure record, or samples not finite (" + std::to_string(run.nonFinite) +
                       "): " + run.capture;
            }
            return {};
        case Outcome::RunsCleanly:
            // Silence without a record is as wrong as a failure: the tone must pass.
            if (!run.opened || run.nonFinite != 0 || !run.records.empty() || run.outputRms < 0.01) {
                return "did not run cleanly (output rms " + std::to_string(run.outputRms) + "): " + run.capture;
            }
            return {};
    }
    return "unknown outcome";
}

// A classic model whose native network gives 80 gains under a document of 40 bands
// per hop over two hops: the 80 inputs fit, the outputs do not.
std::vector<uint8_t> nativeUnderFortyBands() {
    return demo::buildNativeContainer(demoDocument([](json& d) {
                                          d["frameCount"] = 2;
                                          d["rescaleRange"]["filterRangeEnd"] = 81;
                                          auto& mu = d["normalizationParams"]["weight_MU"];
                                          if (mu.size() == 80) mu.erase(mu.begin() + 40, mu.end());
                                      }),
                                      demo::demoGateWeights(demo::DemoModelOptions{}));
}

constexpr unsigned kRowSeconds = 60;  // a row that hangs fails after this long
// Every rate the C interface takes, as input and output rate of a session.
constexpr uint32_t kStreamRates[] = {8000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

}  // namespace

// Networks that a deployment meets broken or crafted, each in a process of its own
// limited in time and (outside AddressSanitizer) address space, so that a crash or
// hang while the session opens fails its row alone. Each runs a float and a 16-bit
// session at every stream rate: refused when it opens, or failing one frame with
// record 119 and passing the audio through afterwards, never giving samples that are
// not finite or silence without a record.
TEST_F(ModelTable, HostileModelsEachInAProcessOfTheirOwn) {
    const std::string nc = "Invalid noise-cancellation model: ";
    const std::string onnx = "OnnxExecutableNetwork: ";
    const std::string notFinite = "The cleaned frame holds a sample that is not finite";
    const std::vector<Row> rows = {
        // Finite network outputs that make the audio infinite or NaN.
        {"ONNX gains of 1e20", classicContainer("gain-1e20", modelFile("table_gate_gain_1e20.ort")),
         Outcome::FailsOnce, notFinite},
        {"ONNX gains of 3e38", classicContainer("gain-3e38", modelFile("table_gate_gain_3e38.ort")),
         Outcome::FailsOnce, notFinite},
        {"deep-filter mask of 3e38", deepFilter("df-huge-mask", "table_df_huge_mask.ort"), Outcome::FailsOnce,
         notFinite},
        {"deep-filter coefficients of 3e38", deepFilter("df-huge-coefs", "table_df_huge_coefs.ort"),
         Outcome::FailsOnce, notFinite},
        // Output ports that do not give what the document reads.
        {"ONNX output one gain short", classicContainer("out-79", modelFile("table_gate_out_79.ort")),
         Outcome::Refused, nc + "the network's output \"Output\" holds 79 values, not the 80 gains of the document."},
        {"ONNX output one gain long", classicContainer("out-81", modelFile("table_gate_out_81.ort")),
         Outcome::Refused, nc + "the network's output \"Output\" holds 81 values, not the 80 gains of the document."},
        {"native GRU of 80 gains under 40 bands", nativeUnderFortyBands(), Outcome::Refused,
         nc + "the network's output \"Output\" gives 80 values, not the 40 gains of the document."},
        {"VAD classifier output [1, 2]", classicWithVad("vad-out-2", modelFile("table_gate_out_48_2.ort")),
         Outcome::Refused,
         "Invalid VAD classifier of the noise-cancellation model: the network's output \"Output\" holds 2 values, "
         "not the 1 probability of the document."},
        // Graphs that ONNX Runtime must not be given.
        {"model-local function calling itself", classicContainer("self-call", modelFile("table_gate_self_call.onnx")),
         Outcome::Refused, onnx + "the model-local function \"echo\" calls itself through the node \"again\""},
        {"30 nested If nodes", classicContainer("if-30", modelFile("table_gate_if_30.onnx")), Outcome::Refused,
         onnx + "the node \"if5\" holds subgraphs nested deeper than 4 levels"},
        {"Scan node (ORT format)", classicContainer("scan", modelFile("table_gate_scan.ort")), Outcome::Refused,
         onnx + "the graph holds the Scan node \"steps\", whose number of steps has no bound"},
        {"SequenceMap node (ONNX format)", classicContainer("sequence-map", modelFile("table_gate_sequence_map.onnx")),
         Outcome::Refused, onnx + "the graph holds the SequenceMap node \"steps\", whose number of steps has no bound"},
        {"initializer stored as external data", classicContainer("external", modelFile("table_gate_external.onnx")),
         Outcome::Refused, onnx + "the tensor \"scale\" is stored as external data, outside the model"},
        // The bound itself: If nodes four levels deep run.
        {"4 nested If nodes", classicContainer("if-4", modelFile("table_gate_if_4.ort")), Outcome::RunsCleanly, ""},
    };
    const auto log = dir_.path() / "rows.txt";
    // The children run this body again: they keep the parent's log.
    setenv("TOLVA_TABLE_ROW_LOG", log.c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's side: limits, the sessions, the row's line, and the verdict.
    const auto runRow = [this](const Row& row) {
        alarm(kRowSeconds);
        if (tolva_test::kAddressSpaceLimitApplies) {
            const rlim_t bytes = tolva_test::lowAddressSpaceLimit();
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        }
        load();
        std::string seen;
        size_t opened = 0, recordCount = 0, nonFinite = 0;
        double quietest = 1.0;
        for (const uint32_t rate : kStreamRates) {
            for (const bool useFloat : {true, false}) {
                const SessionRun run = runSession(dir_.path(), row.container, rate, useFloat);
                const std::string verdict = judge(row, run);
                if (!verdict.empty()) seen += "\n" + std::to_string(rate) + (useFloat ? " float: " : " int16: ") + verdict;
                opened += run.opened ? 1 : 0;
                recordCount += run.records.size();
                nonFinite += run.nonFinite;
                if (run.opened) quietest = std::min(quietest, run.outputRms);
            }
        }
        const std::string line =
            std::string("| ") + row.name + " | " + outcomeText(row.outcome) + " | " +
            std::to_string(2 * std::size(kStreamRates)) + " sessions, " + std::to_string(opened) + " opened, " +
            std::to_string(recordCount) + " records, " + std::to_string(nonFinite) + " samples not finite" +
            (opened == 0 ? std::string() : ", lowest output rms " + std::to_string(quietest));
        std::ofstream(std::getenv("TOLVA_TABLE_ROW_LOG"), std::ios::app) << line << "\n";
        std::fputs(seen.c_str(), stderr);
        std::_Exit(seen.empty() ? 0 : 1);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(runRow(row), ::testing::ExitedWithCode(0), "");
    }
    std::printf("%s", tolva_test::readFile(log).c_str());
}
