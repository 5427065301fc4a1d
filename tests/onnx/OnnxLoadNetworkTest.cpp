#include <gtest/gtest.h>

#include "OnnxFixtures.h"
#include "common/Assert.h"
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

// Bytes that ONNX Runtime cannot read show whether a load builds a runtime or takes
// the live one of its model uid and device.
TEST(OnnxLoadNetwork, NetworksOfOneModelShareARuntimeWhileOneLives) {
    auto& engine = InferenceEngine::getInstance();
    const auto model = shared(configuration(modelBytes("recurrent")), InferDevice::CPU);
    const auto unreadable = shared(configuration(std::make_shared<std::vector<uint8_t>>(16, 0x5a)), InferDevice::CPU);
    const auto otherDevice = shared(*unreadable, InferDevice::GPU_CPU);

    auto first = engine.loadNetwork(model);
    auto second = engine.loadNetwork(unreadable);
    ASSERT_NE(dynamic_cast<OnnxExecutableNetwork*>(first.get()), nullptr);
    ASSERT_NE(dynamic_cast<OnnxExecutableNetwork*>(second.get()), nullptr);
    EXPECT_NE(first, second);
    EXPECT_THROW(engine.loadNetwork(otherDevice), Ort::Exception);

    for (auto* n : {first.get(), second.get()}) {
        write(n->getInputs()[1], {0, 0, 0, 0});
    }
    write(first->getInputs()[0], {1, 2, 3, 4});
    write(second->getInputs()[0], {-1, -1, -1, -1});
    first->evaluate();
    second->evaluate();
    EXPECT_EQ(read(first->getOutputs()[0]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(read(second->getOutputs()[0]), (std::vector<float>(4, -1.f)));

    first.reset();
    EXPECT_NO_THROW(engine.loadNetwork(unreadable));  // the second network keeps the runtime alive
    second.reset();
    EXPECT_THROW(engine.loadNetwork(unreadable), Ort::Exception);
    EXPECT_NE(engine.loadNetwork(model), nullptr);
}

// The cache knows runtimes by model uid and device only: an ONNX load meeting the live
// native runtime of its key gets no ONNX runtime, which the network refuses.
TEST(OnnxLoadNetwork, TheLiveRuntimeOfANativeModelIsNoOnnxRuntime) {
    auto& engine = InferenceEngine::getInstance();
    auto native = shared(configuration(std::make_shared<std::vector<uint8_t>>(
                             gru_test::ModifyModel::make(7, 1).writer().bytes())),
                         InferDevice::CPU);
    native->engineType = InferEngineType::NATIVE;
    const auto onnx = shared(configuration(modelBytes("recurrent")), InferDevice::CPU);

    const auto nativeNetwork = engine.loadNetwork(native);
    try {
        engine.loadNetwork(onnx);
        FAIL() << "no exception";
    } catch (const TOLVA::COMMON::QimAssertException& e) {
        EXPECT_EQ(e.getInfo().message, "OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer");
    }
}
