#pragma once

#include <memory>
#include <string>
#include <vector>

#include "blas/TolvaBlas.h"
#include "inference/networks/gru/GruParams.h"
#include "inference/networks/gru/GruScratch.h"
#include "mlops/layers/mlExt/MlExtLayer.h"
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::INFER::GRU {

// The operators of the residual (modify) cell, shared by the modify and modify-VAD runtimes.
struct GruResidualCell {
    const GruParams& params;
    const std::vector<std::shared_ptr<nn::MlExtLayer>>& linearLayers;
    const std::vector<std::shared_ptr<nn::MlExtLayer>>& nonLinearLayers;
    const nn::MlExtLayer& gruLayer;
    const nn::SigmoidExt& sigmoid;
    const BLAS::TolvaBlas& blas;
    const char* className;  // prefix of the assertion texts
    const char* unit;              // source unit reported with them

    // input := [state | input]; z := sigmoid of the update gate over it; then hidden
    // layers 0 to hiddenCount - 1: input := relu(n) + l, and at layer 0 the state
    // becomes z * input + (1 - z) * state. The activation itself passes on unchanged.
    void run(size_t hiddenCount, std::vector<float>& input, std::vector<float>& state, GruScratch& scratch) const;
};

}  // namespace TOLVA::INFER::GRU
