#pragma once

#include <memory>
#include <vector>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"

namespace TOLVA::INFER {

// An ONNX Runtime session made from the model bytes in memory, shared by the
// networks of one model and device. Fails with QimRuntimeErrorException "Model blob
// is nullptr" without bytes; ONNX Runtime's own errors propagate.
class OnnxExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    explicit OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration);
    ~OnnxExecutableNetworkRuntime() override;
};

// One network on an ONNX runtime, with ports built from the session's declared
// inputs and outputs. An empty runtime is a failed assertion.
class OnnxExecutableNetwork : public IExecutableNetwork {
public:
    explicit OnnxExecutableNetwork(const std::shared_ptr<OnnxExecutableNetworkRuntime>& runtime);
    ~OnnxExecutableNetwork() override;

    std::vector<Tensor>& getInputs() override;
    std::vector<Tensor>& getOutputs() override;
    void reshapeTensor(const Tensor& port, const std::vector<long>& dims) override;
    void evaluate() override;
    void reset() override;

private:
    std::shared_ptr<OnnxExecutableNetworkRuntime> runtime;
    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
};

}  // namespace TOLVA::INFER
