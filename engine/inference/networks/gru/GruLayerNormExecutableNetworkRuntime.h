#pragma once

#include "inference/networks/gru/GruExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruModifyParams.h"
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::INFER::GRU {

// GRU with update and reset gates and layer normalisation in every hidden layer; the
// first hidden layer's output becomes the new state, which the later layers read.
// run() consumes `input`: it ends holding the last hidden activation.
class GruLayerNormExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    explicit GruLayerNormExecutableNetworkRuntime(const Weight* weight);

    using GruExecutableNetworkRuntime::run;
    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output,
             GruScratch& scratch) override;
    uint64_t GetFeatureCount() const override { return featuresBehindState(params.params.gruWeight.rowSize()); }

private:
    const GruModifyParams params;
    std::vector<std::shared_ptr<nn::MlExtLayer>> linearLayers;
    std::vector<std::shared_ptr<nn::MlExtLayer>> nonLinearLayers;
    std::shared_ptr<nn::MlExtLayer> gruLayer;
    std::shared_ptr<nn::MlExtLayer> gruResetLayer;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace TOLVA::INFER::GRU
