#pragma once

#include <vector>

#include "blas/Tensor.h"
#include "inference/weights/Weight.h"

namespace TOLVA::INFER::GRU::MINI {

// The mini GRU's tensors ([outputs, inputs] weights, 1-D biases), referenced in the
// weight record.
struct GruMiniWeights {
    const std::vector<BLAS::Tensor>& linearWeights;  // "WeightLinear": candidate, then the three head layers
    const std::vector<BLAS::Tensor>& linearBiases;   // "BaesLinear"
    const BLAS::Tensor& gruWeight;                   // "WeightGRU": update gate
    const BLAS::Tensor& gruBias;                     // "BaesGRU"
};

// Strict lookups: a missing or mistyped record throws std::logic_error
// "ERROR DATA With Key: <name>doesn't exists".
class GruMiniParams {
public:
    explicit GruMiniParams(const Weight* weight);
    GruMiniParams(const GruMiniParams&) = delete;
    GruMiniParams& operator=(const GruMiniParams&) = delete;

    const GruMiniWeights weights;
};

}  // namespace TOLVA::INFER::GRU::MINI
