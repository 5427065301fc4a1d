#include "inference/onnxruntime/OnnxRuntimeFirstUse.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"

namespace TOLVA::INFER {

namespace {

// An ONNX model (protocol buffer) whose graph is one Identity node from float input
// "x" of shape [1] to output "y": IR version 7, operator set 13.
constexpr std::array<uint8_t, 65> kIdentityModel = {
    0x08, 0x07,                                                  // ir_version 7
    0x3a, 0x37,                                                  // graph, 55 bytes
    0x0a, 0x10, 0x0a, 0x01, 'x', 0x12, 0x01, 'y',                // node: input x, output y,
    0x22, 0x08, 'I', 'd', 'e', 'n', 't', 'i', 't', 'y',          //   op_type Identity
    0x12, 0x01, 'g',                                             // name g
    0x5a, 0x0f, 0x0a, 0x01, 'x',                                 // input x:
    0x12, 0x0a, 0x0a, 0x08, 0x08, 0x01, 0x12, 0x04, 0x0a, 0x02, 0x08, 0x01,  // float [1]
    0x62, 0x0f, 0x0a, 0x01, 'y',                                 // output y:
    0x12, 0x0a, 0x0a, 0x08, 0x08, 0x01, 0x12, 0x04, 0x0a, 0x02, 0x08, 0x01,  // float [1]
    0x42, 0x04, 0x0a, 0x00, 0x10, 0x0d,                          // opset_import "" 13
};

}  // namespace

bool settleOnnxRuntime() noexcept {
    try {
        // May run at library load before the table is fetched by its own static
        // initialiser: fetch it here too (the same table).
        Ort::InitApi(OrtGetApiBase()->GetApi(kOrtApiVersion));
        ExecutableNetworkConfiguration configuration;
        configuration.engineType = InferEngineType::ONNX;
        configuration.modelBlob = std::make_shared<std::vector<uint8_t>>(kIdentityModel.begin(), kIdentityModel.end());
        const OnnxExecutableNetworkRuntime runtime(configuration);
        const long shape[] = {1};
        std::vector<Ort::Value> inputs;
        inputs.push_back(runtime.CreateTensor(true, 0, shape, 1));
        *static_cast<float*>(runtime.GetTensorMutableData(inputs.front())) = 0.0f;
        std::vector<Ort::Value> results;
        results.emplace_back(nullptr);
        runtime.Run({"x"}, inputs, {"y"}, results);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace TOLVA::INFER
