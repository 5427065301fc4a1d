#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OnnxFixtures.h"
#include "common/Logger.h"
#include "common/QimException.h"
#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"
#include "support/ExpectThrow.h"
#include "support/StderrCapture.h"

using namespace TOLVA::INFER;
using onnx_fixture::configuration;
using onnx_fixture::modelBytes;

namespace {

size_t threadsOfProcess() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace

TEST(OnnxRuntime, DescribesThePortsOfAModelLoadedFromMemory) {
    const OnnxExecutableNetworkRuntime runtime(configuration(modelBytes("recurrent")));
    ASSERT_EQ(runtime.GetInputCount(), 2u);
    ASSERT_EQ(runtime.GetOutputCount(), 2u);
    const TensorInfo h = runtime.GetTensorInfo(true, 1);
    EXPECT_EQ(h.name, "h");
    EXPECT_EQ(h.dims, (std::vector<long>{1, 4}));
    EXPECT_EQ(h.precision, TensorPrecision::Float32);
    EXPECT_EQ(h.layout, TensorLayout::Undefined);
    EXPECT_EQ(runtime.GetTensorInfo(false, 1).name, "h_next");

    const TensorInfo open = OnnxExecutableNetworkRuntime(configuration(modelBytes("scale"))).GetTensorInfo(false, 0);
    EXPECT_EQ(open.name, "y");
    ASSERT_EQ(open.dims.size(), 2u);
    EXPECT_EQ(open.dims[0], 1);
    EXPECT_LT(open.dims[1], 1);
}

TEST(OnnxRuntime, CreatesTensorsOfThePortTypeOrOfAPrecision) {
    const OnnxExecutableNetworkRuntime runtime(configuration(modelBytes("types")));
    const long shape[] = {3, 2};
    Ort::Value byPort = runtime.CreateTensor(true, 6, shape, 2);  // in_int64
    EXPECT_EQ(runtime.GetElementType(byPort), TensorPrecision::Int64);
    EXPECT_EQ(runtime.GetShape(byPort), (std::vector<long>{3, 2}));
    EXPECT_NE(runtime.GetTensorMutableData(byPort), nullptr);

    Ort::Value byPrecision = runtime.CreateTensor(shape, 1, TensorPrecision::UInt16);
    EXPECT_EQ(runtime.GetElementType(byPrecision), TensorPrecision::UInt16);
    EXPECT_EQ(runtime.GetShape(byPrecision), (std::vector<long>{3}));

    for (const auto p : {TensorPrecision::Undefined, TensorPrecision::Int4, TensorPrecision::UInt4}) {
        EXPECT_THROW(runtime.CreateTensor(shape, 1, p), std::out_of_range);
    }
}

TEST(OnnxRuntime, RefusesAConfigurationWithoutModelBytes) {
    tolva_test::expectThrowWithText<TOLVA::COMMON::QimRuntimeErrorException>(
        [] { OnnxExecutableNetworkRuntime runtime(configuration(nullptr)); }, "Model blob is nullptr");
}

// The runtime's own wording differs between versions: what matters is that its
// message reaches the caller unchanged, so the reference is ONNX Runtime itself.
TEST(OnnxRuntime, ReportsUnreadableModelsWithOnnxRuntimeMessage) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"garbage", {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& [name, bytes] : cases) {
        std::string direct;
        {
            const OrtApi& api = Ort::GetApi();
            OrtEnv* env = nullptr;
            ASSERT_EQ(api.CreateEnv(ORT_LOGGING_LEVEL_FATAL, "reference", &env), nullptr);
            OrtSessionOptions* options = nullptr;
            ASSERT_EQ(api.CreateSessionOptions(&options), nullptr);
            OrtSession* session = nullptr;
            OrtStatus* status = api.CreateSessionFromArray(env, bytes.data(), bytes.size(), options, &session);
            ASSERT_NE(status, nullptr) << name;
            direct = api.GetErrorMessage(status);
            api.ReleaseStatus(status);
            api.ReleaseSessionOptions(options);
            api.ReleaseEnv(env);
        }
        ASSERT_FALSE(direct.empty()) << name;
        try {
            OnnxExecutableNetworkRuntime runtime(configuration(std::make_shared<std::vector<uint8_t>>(bytes)));
            ADD_FAILURE() << name << ": no exception";
        } catch (const Ort::Exception& e) {
            EXPECT_EQ(e.what(), direct) << name;
            EXPECT_NE(e.GetOrtErrorCode(), ORT_OK) << name;
        }
    }
}

// The intra-op pool runs the caller's thread plus threadCount - 1 workers.
TEST(OnnxRuntime, UsesTheConfiguredNumberOfIntraOpThreadsAndAtLeastOne) {
    const auto bytes = modelBytes("scale");
    const OnnxExecutableNetworkRuntime warmUp(configuration(bytes));  // the environment, made once
    for (const auto& [threads, workers] : {std::pair{0, 0u}, {-2, 0u}, {1, 0u}, {4, 3u}}) {
        const size_t before = threadsOfProcess();
        const OnnxExecutableNetworkRuntime runtime(configuration(bytes, threads));
        EXPECT_EQ(threadsOfProcess() - before, workers) << "threadCount " << threads;
    }
}

// ONNX Runtime's own messages reach the engine's logger, at their level, and nothing
// of them is written to standard error.
TEST(OnnxRuntime, ItsMessagesGoToTheEngineLoggerNotToStandardError) {
    using TOLVA::COMMON::Logger;
    std::vector<std::pair<std::string, Logger::Level>> messages;
    std::mutex mutex;
    Logger::getInstance().setLogLevel(Logger::Level::Trace);
    Logger::getInstance().setCallback([&](const std::string& text, Logger::Level level) {
        const std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(text, level);
    });
    tolva_test::StderrCapture capture;
    const OnnxExecutableNetworkRuntime runtime(configuration(modelBytes("gather_oob")));
    const long shape[] = {1, 80};
    std::vector<Ort::Value> inputs;
    inputs.push_back(runtime.CreateTensor(true, 0, shape, 2));
    std::vector<Ort::Value> results;
    results.emplace_back(nullptr);
    EXPECT_THROW(runtime.Run({"Input"}, inputs, {"Output"}, results), Ort::Exception);
    Logger::getInstance().setCallback(nullptr);

    EXPECT_EQ(capture.text(), "");
    const std::lock_guard<std::mutex> lock(mutex);
    const auto failure = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
        return m.first.starts_with("ONNX Runtime [") && m.first.find("running Gather node") != std::string::npos;
    });
    ASSERT_NE(failure, messages.end()) << messages.size() << " messages";
    EXPECT_EQ(failure->second, Logger::Level::Error);
}
