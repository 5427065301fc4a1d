#pragma once

#include "inference/networks/gru/GruExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruResidualCell.h"
#include "inference/networks/gru/GruParams.h"
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::INFER::GRU {

// Residual GRU voice-activity classifier: one update gate, hidden layers counted by the
// "WeightLinear" list and a linear output layer of one value (the last "WeightLinear"
// matrix). run() returns that value as the whole content of `input`; `output` is untouched.
class GruModifyVadExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    explicit GruModifyVadExecutableNetworkRuntime(const Weight* weight);

    using GruExecutableNetworkRuntime::run;
    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output,
             GruScratch& scratch) override;

private:
    GruResidualCell residualCell() const;

    const GruParams params;
    std::vector<std::shared_ptr<nn::MlExtLayer>> linearLayers;
    std::vector<std::shared_ptr<nn::MlExtLayer>> nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> gruLayer;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace TOLVA::INFER::GRU
