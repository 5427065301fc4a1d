#pragma once

#include "inference/networks/gru/GruParams.h"

namespace TOLVA::INFER::GRU {

// The factorised (two-stage) dense layers of the separable dense GRU. Every one of its
// 22 records is required: the first missing or mistyped one, in declaration order,
// throws std::logic_error "ERROR DATA With Key: <name>doesn't exists".
class GruSepDenseParams {
public:
    explicit GruSepDenseParams(const Weight* weight);
    GruSepDenseParams(const GruSepDenseParams&) = delete;
    GruSepDenseParams& operator=(const GruSepDenseParams&) = delete;

    const GruParams group1;  // first stages: names ending in "1"
    const GruParams group2;  // second stages: names ending in "2"
    const std::vector<std::vector<float>>& linearBiasNorms;
    const std::vector<std::vector<float>>& nonLinearBiasNorms;
    const std::vector<std::vector<float>>& linearGainNorms;
    const std::vector<std::vector<float>>& nonLinearGainNorms;
    const Containers::Matrix& gruResetWeight1;
    const std::vector<float>& gruResetBias1;
    const Containers::Matrix& gruResetWeight2;
    const std::vector<float>& gruResetBias2;
    const Containers::Matrix& lastWeight;
    const std::vector<float>& lastBias;
};

}  // namespace TOLVA::INFER::GRU
