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
//
// The output values are handed to every run, which writes into them: an output keeps
// its buffer, shape and type from run to run, and a warm run creates no value. An
// output gets a fresh value from the run after which its shape may change: at first
// when the model leaves a dimension open, after an input reshape that changes
// dimensions (outputs with open dimensions), and after a reshape of the output itself.
// A run that fails with outputs handed in is repeated once with fresh ones, and the
// network then lets ONNX Runtime allocate its outputs on every run: its outputs'
// shapes follow the data, not the input shapes.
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
    // Moves the output values that the run must make afresh aside; true when the run
    // is still handed some values to write in place.
    bool setAsideOutputs();
    // Puts the values set aside back (the run failed).
    void restoreOutputs();
    // One run; a failure leaves the outputs as they were before setAsideOutputs.
    void runOnce();
    // Releases the values set aside and describes the outputs that the run made.
    void updateOutputTensors();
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
    // Per output: the model leaves a dimension open; the value may be handed to the
    // next run (it has the tensor's shape and a run may write it); the tensor must be
    // read from the value after the next run.
    std::vector<char> outputOpen;
    std::vector<char> outputKept;
    std::vector<char> outputFresh;
    std::vector<Ort::Value> setAside;  // the previous values of the fresh outputs, during a run
    bool keepOutputs = true;           // false once a run refused the values it was given
};

}  // namespace TOLVA::INFER
