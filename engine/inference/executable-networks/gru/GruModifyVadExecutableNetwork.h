#pragma once

#include <memory>

#include "inference/executable-networks/gru/GruExecutableNetworkBase.h"
#include "inference/networks/gru/GruModifyVadExecutableNetworkRuntime.h"

namespace TOLVA::INFER::GRU {

// The fixed-size voice-activity network: 244 features in, one value out. The Input and
// Output ports share the input buffer (the result is its first float after evaluate()).
// It can be neither reshaped nor reset.
class GruModifyVadExecutableNetwork : public GruExecutableNetworkBase {
public:
    static constexpr size_t kInputSize = 244;

    // An empty runtime is a broken invariant (QimAssertException).
    explicit GruModifyVadExecutableNetwork(const std::shared_ptr<GruModifyVadExecutableNetworkRuntime>& runtimeNetworkPtr);

    void reshapeTensor(const Tensor& tensor, const std::vector<long>& dims) override;
    void evaluate() override;
    void reset() override;

    void validateTensorsData() override;
    Tensor getInputTensor() override;
    Tensor getOutputTensor() override;

private:
    std::shared_ptr<GruModifyVadExecutableNetworkRuntime> runtime;
};

}  // namespace TOLVA::INFER::GRU
