#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "OnnxFixtures.h"
#include "common/QimException.h"
#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"
#include "support/ExpectThrow.h"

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

TEST(OnnxRuntime, ReportsUnreadableModelsWithOnnxRuntimeMessage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "Model data pointer is null."},
        {"garbage", {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8}, "Failed to load model because protobuf parsing failed."},
    };
    for (const auto& c : cases) {
        try {
            OnnxExecutableNetworkRuntime runtime(configuration(std::make_shared<std::vector<uint8_t>>(c.bytes)));
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Ort::Exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_NE(e.GetOrtErrorCode(), ORT_OK) << c.name;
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
