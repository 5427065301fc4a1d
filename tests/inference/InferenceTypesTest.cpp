/*
 * Checks the small value types that network loading builds on: parsing of engine and device names,
 * element counts of tensor shapes, the mapping from version text to GRU type, and equality of
 * cache keys. The tests share no state and can run in any order. They concentrate on the borders,
 * such as near-miss spellings, counts around 2^31 and keys that differ in one part.
 */
#include <gtest/gtest.h>

#include "common/QimException.h"
#include "inference/ExecNetworkCache.h"
#include "inference/ModelDigest.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/InferenceTensor.h"
#include "inference/networks/GruNetworkType.h"

using namespace TOLVA::INFER;
using TOLVA::COMMON::QimInvalidParameterException;

TEST(InferenceTypes, EngineAndDeviceTexts) {
    EXPECT_EQ(stringToEngineType("NATIVE"), InferEngineType::NATIVE);
    EXPECT_EQ(stringToEngineType("OPEN_VINO"), InferEngineType::OPEN_VINO);
    EXPECT_EQ(stringToEngineType("ONNX"), InferEngineType::ONNX);
    EXPECT_EQ(stringToEngineType("CORE_ML"), InferEngineType::CORE_ML);
    EXPECT_EQ(stringToInferDevice("CPU"), InferDevice::CPU);
    EXPECT_EQ(stringToInferDevice("GPU_CPU"), InferDevice::GPU_CPU);
    EXPECT_EQ(stringToInferDevice("ALL"), InferDevice::ALL);
    try {
        // Names match by exact case, and the message repeats the rejected text. FAIL leaves the
        // test at once if nothing is thrown.
        stringToEngineType("Native");
        FAIL();
    } catch (const QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Unknown engine type: Native");
    }
    try {
        stringToInferDevice("cpu");
        FAIL();
    } catch (const QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Unknown infer device: cpu");
    }
}

TEST(InferenceTypes, TensorDimensions) {
    // An extent of 0 counts as dynamic just as -1 does, while a shape without extents does not.
    EXPECT_TRUE(TensorInfo::isDynamicDimensions({1, -1}));
    EXPECT_TRUE(TensorInfo::isDynamicDimensions({1, 0}));
    EXPECT_FALSE(TensorInfo::isDynamicDimensions({1, 256}));
    EXPECT_FALSE(TensorInfo::isDynamicDimensions({}));
    // The product over no extents is 1, as for a scalar.
    EXPECT_EQ(TensorInfo{}.totalNumberOfElements(), 1);
    // The null data pointer is fine here: shape and name come from the info part.
    const Tensor port{nullptr, TensorInfo{"Input", {2, 3, 4}, TensorPrecision::Float32, TensorLayout::C}};
    EXPECT_EQ(port.info.totalNumberOfElements(), 24);
    EXPECT_FALSE(port.isDynamic());
    EXPECT_EQ(port.getName(), "Input");
}

// Counts are those of a tensor: below 2^31 elements, and a product that wraps is no
// count at all. A zero extent empties the port whatever the others multiply to.
TEST(InferenceTypes, ElementCountsAreCappedAsTensorsAre) {
    const auto count = [](std::vector<long> dims) { return TensorInfo{"x", std::move(dims)}.totalNumberOfElements(); };
    // Just under the cap: 32768 * 65535 = 2147450880, which is 2^31 - 2^15.
    EXPECT_EQ(count({1L << 15, (1L << 16) - 1}), (1L << 31) - (1L << 15));
    // The other two extents alone would give 2^80, so the zero has to win over the range check.
    EXPECT_EQ(count({0, 1L << 40, 1L << 40}), 0);
    EXPECT_EQ(count({1, -1}), -1);
    // The first two give exactly 2^31, the first count refused. Modulo 2^64, 2^40 * 2^40 comes out
    // as 0 and 3 * 2^62 as -2^62, so looking at the final product alone would miss them. The last
    // is -2^40, too large in magnitude although negative.
    for (const auto& dims : {std::vector<long>{1L << 31}, std::vector<long>{1L << 16, 1L << 15},
                             std::vector<long>{1L << 40, 1L << 40}, std::vector<long>{3, 1L << 62},
                             std::vector<long>{-1, 1L << 40}}) {
        try {
            count(dims);
            ADD_FAILURE() << "no exception for " << dims[0] << " x " << dims.back();
        } catch (const QimInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "TensorInfo::totalNumberOfElements: the element count of \"x\" is out of range");
        }
    }
}

TEST(InferenceTypes, GruVersionTable) {
    const std::pair<const char*, GRU::NetworkType> table[] = {
        {"0.0.5", GRU::Modify},          {"0.0.6", GRU::LayerNorm},       {"VAD_0.0.2", GRU::LayerNorm},
        {"VAD_0.0.1", GRU::ModifyVad},   {"PNC_0.0.1", GRU::Mini},        {"PNC_0.0.1_fp16", GRU::MiniFp16},
        {"0.0.7", GRU::SepDense},        {"", GRU::None},                 {"vad_0.0.1", GRU::None},
        {"0.0.6 ", GRU::None},           {"PNC_0.0.1_FP16", GRU::None}};
    // The whole text must match: a trailing space or another letter case gives None, not the
    // nearest entry.
    for (const auto& [text, type] : table) {
        EXPECT_EQ(GRU::getGruNetworkType(text), type) << text;
    }
}

TEST(InferenceTypes, CacheKeyComparesUidBytesAndDevice) {
    ExecutableNetworkConfiguration cpu;
    ExecutableNetworkConfiguration gpu;
    gpu.device = InferDevice::GPU_CPU;
    // Equal digests leave the device as the one difference between the two configurations.
    cpu.modelDigest = gpu.modelDigest = modelDigest({1, 2, 3});
    ExecutableNetworkConfiguration otherBytes = cpu;
    otherBytes.modelDigest = modelDigest({1, 2, 4});
    const ExecNetworkCacheKey a("model", cpu);
    EXPECT_EQ(a, ExecNetworkCacheKey("model", cpu));
    EXPECT_NE(a, ExecNetworkCacheKey("model", gpu));
    EXPECT_NE(a, ExecNetworkCacheKey("model", otherBytes));
    // Length 6 keeps the trailing NUL in the string. A comparison that stopped at the NUL, as C
    // strings do, would take it for "model".
    EXPECT_NE(a, ExecNetworkCacheKey(std::string("model\0", 6), cpu));
    ExecNetworkCache<int> cache;
    // Both keys carry the same uid and digest, so the second entry survives only if the map's
    // lookup takes the device into account.
    cache.map.emplace(a, 1);
    cache.map.emplace(ExecNetworkCacheKey("model", gpu), 2);
    EXPECT_EQ(cache.map.size(), 2u);
    EXPECT_EQ(cache.map.at(ExecNetworkCacheKey("model", cpu)), 1);
}
