#pragma once

#include "inference/networks/gru/GruParams.h"

namespace TOLVA::INFER::GRU {

// GruParams plus the layer-norm vectors and the reset gate, all looked up leniently.
class GruModifyParams {
public:
    explicit GruModifyParams(const Weight* weight);
    GruModifyParams(const GruModifyParams&) = delete;
    GruModifyParams& operator=(const GruModifyParams&) = delete;

    const GruParams params;
    const std::vector<std::vector<float>>& linearBiasNorms;
    const std::vector<std::vector<float>>& nonLinearBiasNorms;
    const std::vector<std::vector<float>>& linearGainNorms;
    const std::vector<std::vector<float>>& nonLinearGainNorms;
    const Containers::Matrix& gruResetWeight;
    const std::vector<float>& gruResetBias;
};

}  // namespace TOLVA::INFER::GRU
