/*
 * Loads weight bytes through the native factory and checks which network class the version tag
 * leads to, or which factory refuses it. The models come from the shared generators and are passed
 * as a blob inside a configuration. No network is evaluated by the tests themselves; the numbers
 * are compared elsewhere.
 */
#include <gtest/gtest.h>

#include "GruModels.h"
#include "common/QimException.h"
#include "inference/NativeExecutableNetworkFactory.h"
#include "inference/executable-networks/gru/GruLayerNormExecutableNetwork.h"
#include "inference/executable-networks/gru/GruMiniExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyVadExecutableNetwork.h"
#include "inference/executable-networks/gru/GruSepDenseExecutableNetwork.h"

// The native load path end to end: weight bytes, version tag, kind, runtime and network.
using namespace gru_test;
using namespace TOLVA::INFER;

namespace {

ExecutableNetworkConfiguration configuration(const std::string& uid, const WeightWriter& writer) {
    ExecutableNetworkConfiguration c{};
    c.engineType = InferEngineType::NATIVE;
    c.fileUid = uid;
    c.modelBlob = std::make_shared<std::vector<uint8_t>>(writer.bytes());
    return c;
}

template <typename Network>
bool loadsAs(const std::string& uid, const WeightWriter& writer) {
    // A new slot for each load, so the runtime must be built from these bytes and cannot be left
    // over from an earlier tag.
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    const auto network = NativeExecutableNetworkFactory::create(configuration(uid, writer), slot);
    return slot != nullptr && std::dynamic_pointer_cast<Network>(network) != nullptr;
}

}  // namespace

TEST(GruNativeLoad, EveryVersionTagLoadsItsNetworkKind) {
    ModifyModel modify = ModifyModel::make(60, 1);
    EXPECT_TRUE(loadsAs<GRU::GruModifyExecutableNetwork>("modify", modify.writer()));

    ModifyModel layerNorm = ModifyModel::make(61, 1, true);
    // One weight set serves both tags. The VAD prefix does not decide the class: VAD_0.0.2 gives a
    // layer-norm network, while VAD_0.0.1 below gives the modify-VAD one.
    for (const std::string version : {"0.0.6", "VAD_0.0.2"}) {
        layerNorm.version = version;
        EXPECT_TRUE(loadsAs<GRU::GruLayerNormExecutableNetwork>("ln" + version, layerNorm.writer())) << version;
    }
    EXPECT_TRUE(loadsAs<GRU::GruModifyVadExecutableNetwork>("vad", makeVadModel(62, 1, 244).writer()));
    EXPECT_TRUE(loadsAs<GRU::GruSepDenseExecutableNetwork>("sep", SepDenseModel::make(63, 1).writer()));
    EXPECT_TRUE(loadsAs<GRU::GruMiniExecutableNetwork>("mini", MiniModel::make(64).writer()));
}

TEST(GruNativeLoad, UnsupportedVersionsAreRefused) {
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    ModifyModel model = ModifyModel::make(65, 1);
    // This tag gets past the native factory and is refused by the GRU factory, as the message
    // shows.
    model.version = "PNC_0.0.1_fp16";
    try {
        NativeExecutableNetworkFactory::create(configuration("fp16", model.writer()), slot);
        FAIL() << "loaded";
    } catch (const TOLVA::COMMON::QimModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "GruExecutableNetworkFactory::create: Unsupported GRU network type.");
    }
    // Tags must match exactly: the trailing blank is not trimmed, and the native factory itself
    // refuses the tag.
    model.version = "0.0.5 ";
    try {
        NativeExecutableNetworkFactory::create(configuration("blank", model.writer()), slot);
        FAIL() << "loaded";
    } catch (const TOLVA::COMMON::QimModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!");
    }
    EXPECT_EQ(slot, nullptr);
}
