// Models that no network can run, opened through the shipped library: each kind of
// refusal ends in a NULL session and the session-start record naming the reason,
// never in a crash.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"

using capi_test::CApi;
using capi_test::records;

namespace {

using json = nlohmann::json;
using tolva_tools::TensorData;

std::vector<uint8_t> modelFile(const std::string& name) {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo model's classic cleaner over another network, under its own uid (weights
// and runtimes are cached by uid for the life of the process).
std::vector<uint8_t> classicContainer(const std::string& uid, std::vector<uint8_t> network,
                                      const std::string& engineType = "NATIVE", int32_t threadCount = 1) {
    const tolva_tools::demo::DemoModelOptions options;
    const std::string fp = tolva_tools::demo::demoFrameProcessorDocument(options).dump();
    json config = tolva_tools::demo::demoMainConfiguration(uid);
    config["inferConfigs"][0]["engType"] = engineType;
    config["inferConfigs"][0]["threadCount"] = threadCount;
    tolva_tools::ContainerSpec spec;
    spec.configText = config.dump();
    spec.files.push_back({"demo-fp", std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({uid, std::move(network)});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

TensorData zeros(std::vector<uint64_t> shape) {
    uint64_t n = 1;
    for (const uint64_t d : shape) n *= d;
    return {std::move(shape), std::vector<float>(n, 0.0f)};
}

// A mini GRU (state 2, 3 features, 4 outputs) with a fifth "WeightLinear" tensor that
// claims 64 outputs.
std::vector<uint8_t> miniWithFiveTensors() {
    tolva_tools::WeightWriter w;
    w.addString("Version", "PNC_0.0.1")
        .addTensors("WeightLinear", {zeros({2, 5}), zeros({3, 2}), zeros({2, 3}), zeros({4, 2}), zeros({64, 2})})
        .addTensors("BaesLinear", {zeros({2}), zeros({3}), zeros({2}), zeros({4}), zeros({64})})
        .addTensor("WeightGRU", zeros({2, 5}))
        .addTensor("BaesGRU", zeros({2}));
    return w.bytes();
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

struct Row {
    const char* name;
    std::vector<uint8_t> container;
    std::string reason;       // in the record
    std::string dumpMessage;  // in the assertion dump, for a refusal that is a failed assertion
};

}  // namespace

TEST_F(CApi, ModelsNoNetworkCanRunAreRefusedWhenTheSessionOpens) {
    load();
    const std::vector<Row> rows = {
        {"sequence port", dfnet_test::dfModelContainer({}, modelFile("onnx_sequence.onnx")),
         "OnnxExecutableNetwork: input \"s\" is a sequence, not a tensor", ""},
        {"port past the element cap", dfnet_test::dfModelContainer({}, modelFile("onnx_huge.ort")),
         "TensorInfo::totalNumberOfElements: the element count of \"x\" is out of range", ""},
        {"threads past the bound", classicContainer("threads", modelFile("onnx_scale.ort"), "ONNX", 17),
         "OnnxExecutableNetworkRuntime: Invalid configuration: threadCount 17 is above the limit of 16", ""},
        // The native networks refuse weights of the wrong sizes as a failed assertion,
        // which the record reports without a text of its own and the dump file names.
        {"mini GRU with a fifth tensor", classicContainer("mini-five", miniWithFiveTensors()),
         "tolva sdk error: Unknown exception", "GruMiniModule::GruMiniModule: wrong weights' sizes."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string record = refusedOpenRecord(row.container);
        EXPECT_NE(record.find(quoted(row.reason)), std::string::npos) << record;
        if (!row.dumpMessage.empty()) {
            EXPECT_NE(tolva_test::readFile(dir_.path() / "QIM" / "logs" / "qim-assert-dump.txt").find(row.dumpMessage),
                      std::string::npos);
        }
    }
}
