/*
 * Loads networks through the process-wide engine and checks which loads share a runtime or a
 * weight and how loads fail. Small helpers build a weight stream, wrap it in a configuration and
 * hand it to the engine. The tests then compare runtime and weight addresses and look at how far
 * the build counters moved. What the engine has cached outlives a test, so each test uses uids of
 * its own; reusing one elsewhere would let an earlier test decide the outcome. Networks are kept
 * in named variables wherever a runtime has to stay alive for the next load.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeNetworks.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/InferenceEngine.h"
#include "inference/NativeExecutableNetworkFactory.h"
#include "support/TempDir.h"
#include "tivbuild/WeightWriter.h"

using namespace TOLVA::INFER;
using fake_networks::gruRuntimesBuilt;
using fake_networks::onnxRuntimesBuilt;
using fake_networks::runtimeOf;
using fake_networks::weightOf;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::COMMON::QimModelLoadingException;

namespace {

std::shared_ptr<std::vector<uint8_t>> weights(const std::string& version) {
    // A fresh vector per call: two calls with one version give equal bytes at different addresses,
    // so sharing seen in the tests comes from the content and not from the blob pointer.
    return std::make_shared<std::vector<uint8_t>>(
        tolva_tools::WeightWriter().addString("Version", version).addFloats("bias", {1, 2}).bytes());
}

// A stream with an unknown type code: parsing it always fails.
std::shared_ptr<std::vector<uint8_t>> corrupted() {
    return std::make_shared<std::vector<uint8_t>>(tolva_tools::WeightWriter().addRaw({1, 0, 0, 0, 'a', 9, 0, 0, 0}).bytes());
}

std::shared_ptr<ExecutableNetworkConfiguration> config(const std::string& uid,
                                                       std::shared_ptr<std::vector<uint8_t>> blob,
                                                       InferEngineType type = InferEngineType::NATIVE,
                                                       InferDevice device = InferDevice::CPU) {
    // A null blob is passed through as it is, which the failure tests rely on.
    auto c = std::make_shared<ExecutableNetworkConfiguration>();
    c->engineType = type;
    c->fileUid = uid;
    c->modelBlob = std::move(blob);
    c->device = device;
    return c;
}

std::shared_ptr<IExecutableNetwork> load(const std::shared_ptr<ExecutableNetworkConfiguration>& c) {
    return InferenceEngine::getInstance().loadNetwork(c);
}

// Runs f and returns the text of the E it throws. The text is copied into the string before the
// exception object goes away. An exception that is not an E passes through and fails the test by
// itself, so the type is checked along with the text.
template <typename E>
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    // Non-fatal, so the checks that follow in the calling test still run.
    ADD_FAILURE() << "expected exception not thrown";
    return {};
}

}  // namespace

TEST(InferenceEngine, NetworksOfOneModelShareTheRuntimeWhileAlive) {
    // The counter covers the whole process and other tests move it too, so differences from this
    // starting value are compared, not totals.
    const int before = gruRuntimesBuilt();
    auto a = load(config("share", weights("0.0.6")));
    auto b = load(config("share", weights("0.0.6")));
    ASSERT_TRUE(a && b);
    // Two network objects on one runtime: the input buffers must differ, or one caller would
    // overwrite the other's input.
    EXPECT_NE(a, b);
    EXPECT_EQ(runtimeOf(a), runtimeOf(b));
    EXPECT_NE(a->getInputs()[0].data, b->getInputs()[0].data);
    EXPECT_EQ(gruRuntimesBuilt() - before, 1);
    // Kept as a bare address for the comparison below and not dereferenced once the networks are
    // gone.
    const Weight* weight = weightOf(a);

    // Both must go. With one network left the runtime would stay alive, and the next load would
    // reuse it and leave the count at 1.
    a.reset();
    b.reset();
    // Every network is gone: a new runtime replaces the dead entry, on the cached weight.
    auto c = load(config("share", weights("0.0.6")));
    EXPECT_EQ(gruRuntimesBuilt() - before, 2);
    EXPECT_EQ(weightOf(c), weight);
    // The replaced entry is live again: c and d share, as a and b did.
    auto d = load(config("share", weights("0.0.6")));
    EXPECT_EQ(runtimeOf(c), runtimeOf(d));
}

TEST(InferenceEngine, DevicesKeepSeparateRuntimesAndWeights) {
    // Uid and bytes are equal here and the device alone differs. Both networks stay alive during
    // the comparison, so a freed address that was handed out again cannot blur it.
    auto cpu = load(config("dev", weights("0.0.5")));
    auto gpu = load(config("dev", weights("0.0.5"), InferEngineType::NATIVE, InferDevice::GPU_CPU));
    EXPECT_NE(runtimeOf(cpu), runtimeOf(gpu));
    EXPECT_NE(weightOf(cpu), weightOf(gpu));
}

// The bytes are part of the key: other bytes under the uid of a live runtime and a
// cached weight are parsed and run as themselves (a corrupted or replaced copy, or
// another container reusing the uid).
TEST(InferenceEngine, OtherBytesUnderOneUidGetTheirOwnRuntimeAndWeight) {
    // Held to the end of the test, because the last check expects a further load of these bytes to
    // find this same runtime after the other two loads.
    auto first = load(config("reuse", weights("0.0.5")));
    auto second = load(config("reuse", weights("0.0.6")));
    EXPECT_NE(runtimeOf(first), runtimeOf(second));
    EXPECT_NE(weightOf(first), weightOf(second));
    // A lookup by uid alone would find a live runtime here and return a network instead of
    // failing.
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("reuse", corrupted())); }),
              "loadWeight(): Failed to load the weight.");
    EXPECT_EQ(runtimeOf(load(config("reuse", weights("0.0.5")))), runtimeOf(first));
}

TEST(InferenceEngine, LoadFailures) {
    EXPECT_EQ(failure<QimInvalidParameterException>([] { load(nullptr); }),
              "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    EXPECT_EQ(failure<QimInvalidParameterException>([] { load(config("f0", nullptr)); }),
              "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    // The cast gives a value that matches none of the enumerators used in these tests. The weights
    // are well formed, so the type is what gets refused.
    for (const auto type : {InferEngineType::OPEN_VINO, InferEngineType::CORE_ML, static_cast<InferEngineType>(7)}) {
        EXPECT_EQ(failure<QimModelLoadingException>([&] { load(config("f1", weights("0.0.6"), type)); }),
                  "Invalid InferEngineType");
    }
    // The engine turns away a null blob itself, as checked above, so the factory's own check is
    // reached by calling the factory directly.
    ExecutableNetworkConfiguration noBlob;
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    EXPECT_EQ(failure<QimModelLoadingException>([&] { NativeExecutableNetworkFactory::create(noBlob, slot); }),
              "loadWeight(): Model blob is empty.");

    // A corrupted weight is not cached: the same uid with good bytes loads afterwards.
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("f2", corrupted())); }),
              "loadWeight(): Failed to load the weight.");
    EXPECT_TRUE(load(config("f2", weights("0.0.6"))));
}

TEST(InferenceEngine, VersionFailuresLeaveTheWeightCached) {
    // The weight parses, and the refusal comes afterwards from its version text. That is why the
    // weight can be cached although no network results.
    const std::string unsupported = "NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!";
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("v1", weights("9.9.9"))); }), unsupported);
    // Cached: the same bytes fail again on the cached version.
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("v1", weights("9.9.9"))); }), unsupported);

    // This version is known to the GRU version table, so it gets past the architecture check above
    // and fails one step later, in the GRU factory, with a different message.
    const std::string gru = "GruExecutableNetworkFactory::create: Unsupported GRU network type.";
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("v2", weights("PNC_0.0.1_fp16"))); }), gru);
    EXPECT_EQ(failure<QimModelLoadingException>([] { load(config("v2", weights("PNC_0.0.1_fp16"))); }), gru);

    // An empty blob is an empty weight: cached, and without a version.
    const auto empty = std::make_shared<std::vector<uint8_t>>();
    // The message goes on after this text, so a part of it is searched for instead of comparing
    // the whole.
    EXPECT_NE(failure<QimException>([&] { load(config("v3", empty)); }).find("there are no Weight version in Weight "),
              std::string::npos);
    EXPECT_NE(failure<QimException>([&] { load(config("v3", empty)); }).find("there are no Weight version"),
              std::string::npos);
}

TEST(InferenceEngine, OnnxNetworksShareTheirRuntime) {
    // The blobs below are three bytes of value 1, equal in content but separately allocated, so
    // this sharing too rests on the bytes.
    const int before = onnxRuntimesBuilt();
    auto a = load(config("onnx", std::make_shared<std::vector<uint8_t>>(3, 1), InferEngineType::ONNX));
    auto b = load(config("onnx", std::make_shared<std::vector<uint8_t>>(3, 1), InferEngineType::ONNX));
    EXPECT_NE(a, b);
    EXPECT_EQ(onnxRuntimesBuilt() - before, 1);
    a.reset();
    b.reset();
    // The returned network is dropped at once; the counter still shows that a second runtime was
    // built after a and b had gone.
    load(config("onnx", std::make_shared<std::vector<uint8_t>>(3, 1), InferEngineType::ONNX));
    EXPECT_EQ(onnxRuntimesBuilt() - before, 2);
    // The runtime's own failure propagates and nothing is stored.
    EXPECT_THROW(load(config("onnx-empty", std::make_shared<std::vector<uint8_t>>(), InferEngineType::ONNX)),
                 std::runtime_error);
}

TEST(InferenceEngine, RuntimeOfAnotherKindIsAnAssertion) {
    tolva_test::TempDir dir;  // any assertion report stays out of the build tree
    // Declared after dir and so destroyed before it: the guard ends while the directory object
    // still exists.
    tolva_test::CwdGuard cwd(dir.path());
    // The engine type does not separate cache entries, so the ONNX load below meets this native
    // runtime. It must still be alive then, since a dead entry would simply be replaced. The
    // second pair repeats this the other way round.
    auto native = load(config("mixed", weights("0.0.6")));
    EXPECT_THROW(load(config("mixed", weights("0.0.6"), InferEngineType::ONNX)), TOLVA::COMMON::QimAssertException);
    auto onnx = load(config("mixed2", weights("0.0.6"), InferEngineType::ONNX));
    EXPECT_THROW(load(config("mixed2", weights("0.0.6"))), TOLVA::COMMON::QimAssertException);
}
