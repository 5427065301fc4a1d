#pragma once

#include "inference/networks/gru/GruExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruSepDenseParams.h"
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::INFER::GRU {

// The layer-normalised GRU with every gate and hidden dense layer factorised into two
// stacked dense layers, and a separate output layer ("Wlast"). run() consumes `input`.
class GruSepDenseExecutableNetworkRuntime : public GruExecutableNetworkRuntime {
public:
    explicit GruSepDenseExecutableNetworkRuntime(const Weight* weight);

    using GruExecutableNetworkRuntime::run;
    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output,
             GruScratch& scratch) override;
    uint64_t GetFeatureCount() const override { return featuresBehindState(params.group1.gruWeight.rowSize()); }

private:
    const GruSepDenseParams params;
    std::vector<std::shared_ptr<nn::MlExtLayer>> linearLayers1;
    std::vector<std::shared_ptr<nn::MlExtLayer>> nonLinearLayers1;
    std::shared_ptr<nn::MlExtLayer> gruLayer1;
    std::vector<std::shared_ptr<nn::MlExtLayer>> linearLayers2;
    std::vector<std::shared_ptr<nn::MlExtLayer>> nonLinearLayers2;
    std::shared_ptr<nn::MlExtLayer> gruLayer2;
    std::shared_ptr<nn::MlExtLayer> gruResetLayer1;
    std::shared_ptr<nn::MlExtLayer> gruResetLayer2;
    std::shared_ptr<nn::MlExtLayer> lastLayer;
    std::shared_ptr<nn::SigmoidExt> sigmoid;
};

}  // namespace TOLVA::INFER::GRU
