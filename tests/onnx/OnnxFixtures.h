/*
 * Loads a generated model into a CPU-independent configuration and copies float values into and
 * out of a network's tensors.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/InferenceTensor.h"
#include "support/TempDir.h"

// The ORT-format models built from tools/models/make_onnx_fixture.py.
namespace onnx_fixture {

// `format` is ".ort" or ".onnx": the runtime reads both.
inline std::shared_ptr<std::vector<uint8_t>> modelBytes(const std::string& kind, const std::string& format = ".ort") {
    // The kind and format form the file name: "scale" and ".ort" read onnx_scale.ort.
    const std::string bytes = tolva_test::readFile(std::string(TOLVA_MODELS_DIR) + "/onnx_" + kind + format);
    return std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

// The configuration shares ownership of the bytes, and each one carries the same uid, "model".
inline TOLVA::INFER::ExecutableNetworkConfiguration configuration(std::shared_ptr<std::vector<uint8_t>> bytes,
                                                                  int32_t threads = 1) {
    TOLVA::INFER::ExecutableNetworkConfiguration c{};
    c.engineType = TOLVA::INFER::InferEngineType::ONNX;
    c.fileUid = "model";
    c.modelBlob = std::move(bytes);
    c.threadCount = threads;
    return c;
}

// Nothing checks sizes: the tensor needs a buffer of at least values.size() floats.
inline void write(TOLVA::INFER::Tensor& t, const std::vector<float>& values) {
    std::memcpy(t.data, values.data(), values.size() * sizeof(float));
}

// Copies as many floats as the current dimensions give, so the result outlives later runs.
inline std::vector<float> read(const TOLVA::INFER::Tensor& t) {
    const auto* p = static_cast<const float*>(t.data);
    return std::vector<float>(p, p + t.info.totalNumberOfElements());
}

}  // namespace onnx_fixture
