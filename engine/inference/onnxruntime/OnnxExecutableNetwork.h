#pragma once

#include <memory>
#include <string>
#include <vector>

#include "inference/IExecutableNetwork.h"
#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"
#include "inference/onnxruntime/OrtApi.h"

namespace TOLVA::INFER {

// One network on an ONNX runtime. Its ports expose ONNX Runtime's own buffers: callers
// write inputs and read outputs in place, nothing is copied. A port with an open
// dimension has no buffer until it is reshaped (inputs) or evaluated (outputs). An
// empty runtime is a failed assertion.
class OnnxExecutableNetwork : public IExecutableNetwork {
public:
    explicit OnnxExecutableNetwork(const std::shared_ptr<OnnxExecutableNetworkRuntime>& runtime);
    ~OnnxExecutableNetwork() override;

    // The name pointers point into the name strings.
    OnnxExecutableNetwork(const OnnxExecutableNetwork&) = delete;
    OnnxExecutableNetwork& operator=(const OnnxExecutableNetwork&) = delete;

    std::vector<Tensor>& getInputs() override;
    std::vector<Tensor>& getOutputs() override;
    // `port` must be one of this network's own tensors (found by address).
    void reshapeTensor(const Tensor& port, const std::vector<long>& dims) override;
    void evaluate() override;
    void reset() override;

private:
    void configureTensors(bool isInput);
    void updateOutputTensors(std::vector<Ort::Value>& values);
    bool reshapeTensorIfApplicable(std::vector<Tensor>& tensors, std::vector<Ort::Value>& values, const Tensor& tensor,
                                   const std::vector<long>& dims);

    // Element i of the four lists of a direction describes port i; a tensor's data is
    // its value's buffer, or null while the value is empty.
    std::vector<const char*> inputNamePointers;
    std::vector<std::string> inputNames;
    std::vector<Tensor> inputTensors;
    std::vector<Ort::Value> inputValues;
    std::vector<const char*> outputNamePointers;
    std::vector<std::string> outputNames;
    std::vector<Tensor> outputTensors;
    std::vector<Ort::Value> outputValues;
    std::shared_ptr<OnnxExecutableNetworkRuntime> runtime;
    std::vector<Ort::Value> results;  // one run's outputs before they replace outputValues
};

}  // namespace TOLVA::INFER
