#include <gtest/gtest.h>

#include "OnnxFixtures.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "gru/GruModels.h"
#include "inference/InferenceEngine.h"
#include "inference/onnxruntime/OnnxExecutableNetwork.h"

using namespace TOLVA::INFER;
using namespace onnx_fixture;

namespace {

std::shared_ptr<ExecutableNetworkConfiguration> shared(ExecutableNetworkConfiguration c, InferDevice device) {
    c.device = device;
    return std::make_shared<ExecutableNetworkConfiguration>(std::move(c));
}

}  // namespace

// Loads of equal bytes get networks of their own; other bytes under the uid of a live
// runtime are loaded as themselves (here refused: the graph walk cannot read them),
// never given that runtime.
TEST(OnnxLoadNetwork, OtherBytesUnderALiveUidGetNoSharedRuntime) {
    auto& engine = InferenceEngine::getInstance();
    const auto model = shared(configuration(modelBytes("recurrent")), InferDevice::CPU);
    const auto again = shared(configuration(modelBytes("recurrent")), InferDevice::CPU);
    const auto unreadable = shared(configuration(std::make_shared<std::vector<uint8_t>>(16, 0x5a)), InferDevice::CPU);

    auto first = engine.loadNetwork(model);
    auto second = engine.loadNetwork(again);
    ASSERT_NE(dynamic_cast<OnnxExecutableNetwork*>(first.get()), nullptr);
    ASSERT_NE(dynamic_cast<OnnxExecutableNetwork*>(second.get()), nullptr);
    EXPECT_NE(first, second);
    EXPECT_THROW(engine.loadNetwork(unreadable), TOLVA::COMMON::QimModelLoadingException);

    for (auto* n : {first.get(), second.get()}) {
        write(n->getInputs()[1], {0, 0, 0, 0});
    }
    write(first->getInputs()[0], {1, 2, 3, 4});
    write(second->getInputs()[0], {-1, -1, -1, -1});
    first->evaluate();
    second->evaluate();
    EXPECT_EQ(read(first->getOutputs()[0]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(read(second->getOutputs()[0]), (std::vector<float>(4, -1.f)));
}

// The cache knows runtimes by model uid, bytes and device: an ONNX load of the bytes
// of a live native runtime gets no ONNX runtime, which the network refuses; ONNX bytes
// under the same uid get their own.
TEST(OnnxLoadNetwork, TheLiveRuntimeOfANativeModelIsNoOnnxRuntime) {
    auto& engine = InferenceEngine::getInstance();
    auto native = shared(configuration(std::make_shared<std::vector<uint8_t>>(
                             gru_test::ModifyModel::make(7, 1).writer().bytes())),
                         InferDevice::CPU);
    native->engineType = InferEngineType::NATIVE;
    auto sameBytes = shared(configuration(native->modelBlob), InferDevice::CPU);
    const auto onnx = shared(configuration(modelBytes("recurrent")), InferDevice::CPU);

    const auto nativeNetwork = engine.loadNetwork(native);
    try {
        engine.loadNetwork(sameBytes);
        FAIL() << "no exception";
    } catch (const TOLVA::COMMON::QimAssertException& e) {
        EXPECT_EQ(e.getInfo().message, "OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer");
    }
    EXPECT_NE(dynamic_cast<OnnxExecutableNetwork*>(engine.loadNetwork(onnx).get()), nullptr);
}
