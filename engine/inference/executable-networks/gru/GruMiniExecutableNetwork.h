#pragma once

#include <memory>
#include <vector>

#include "blas/Tensor.h"
#include "inference/IExecutableNetwork.h"
#include "inference/networks/gru/mini/GruMiniExecutableNetworkRuntime.h"

namespace TOLVA::INFER::GRU {

// The mini GRU network. Its input tensor holds the recurrent state followed by the
// features; the Input port points at the features, so the caller never touches the
// state. Fixed sizes: it can be neither reshaped nor reset.
class GruMiniExecutableNetwork : public IExecutableNetwork {
public:
    // An empty runtime is a broken invariant (QimAssertException).
    explicit GruMiniExecutableNetwork(const std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime>& runtimeNetworkPtr);
    GruMiniExecutableNetwork(const GruMiniExecutableNetwork&) = delete;
    GruMiniExecutableNetwork& operator=(const GruMiniExecutableNetwork&) = delete;

    std::vector<Tensor>& getInputs() override;
    std::vector<Tensor>& getOutputs() override;
    void reshapeTensor(const Tensor& tensor, const std::vector<long>& dims) override;
    void evaluate() override;
    void reset() override;

    void setOutputBlasTensor(const BLAS::Tensor& tensor);

private:
    std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime> runtime;
    BLAS::Tensor inputTensor;
    BLAS::Tensor outputTensor;
    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    MINI::GruMiniScratch scratch;  // the shared runtime's working storage for this network
};

}  // namespace TOLVA::INFER::GRU
