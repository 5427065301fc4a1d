#pragma once

#include "inference/networks/gru/GruExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruResidualCell.h"
#include "inference/networks/gru/GruModifyParams.h"
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::INFER::GRU {

// Residual GRU with one update gate and a sigmoid output layer (the last
// "WeightNonLinear" matrix). run() consumes `input`: it ends holding the last hidden
// activation.
class GruModifyExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    explicit GruModifyExecutableNetworkRuntime(const Weight* weight);

    using GruExecutableNetworkRuntime::run;
    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output,
             GruScratch& scratch) override;
    uint64_t GetFeatureCount() const override { return featuresBehindState(params.params.gruWeight.rowSize()); }

private:
    GruResidualCell residualCell() const;

    const GruModifyParams params;
    std::vector<std::shared_ptr<nn::MlExtLayer>> linearLayers;
    std::vector<std::shared_ptr<nn::MlExtLayer>> nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> gruLayer;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace TOLVA::INFER::GRU
