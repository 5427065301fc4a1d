#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TOLVA::INFER {

enum class InferEngineType : int32_t { NATIVE = 0, OPEN_VINO = 1, ONNX = 2, CORE_ML = 3 };

// Selects no hardware: only the last part of the cache keys.
enum class InferDevice : int32_t { CPU = 0, GPU_CPU = 1, ALL = 2 };

// Exact, case-sensitive texts; others throw QimInvalidParameterException.
InferEngineType stringToEngineType(const std::string& text);
InferDevice stringToInferDevice(const std::string& text);

// What the inference engine needs to load one network; filled by the processors'
// configuration loaders, value-initialised.
struct ExecutableNetworkConfiguration {
    InferEngineType engineType = InferEngineType::NATIVE;
    std::string fileUid;                                // model file uid; with modelDigest, the cache key
    std::string modelDigest;                            // modelDigest of modelBlob; loadNetwork fills it when empty
    std::shared_ptr<void> modelHandle;                  // reserved: no code sets or reads it
    std::shared_ptr<std::vector<uint8_t>> modelBlob;    // model bytes, decrypted; must not be null
    InferDevice device = InferDevice::CPU;              // last part of the cache key
    int32_t threadCount = 0;                            // ONNX intra-op threads, below 1 meaning 1
};

// The most intra-op threads an ONNX network may ask for. A frame of a real-time
// session gains nothing from more, and a model asking for thousands would exhaust
// the process while it opens, so larger counts are refused when the runtime is made.
inline constexpr int32_t kMaxThreadCount = 16;

}  // namespace TOLVA::INFER
