#pragma once

#include <memory>

#include "blas/TolvaBlas.h"
#include "inference/networks/gru/mini/GruMiniParams.h"
#include "mlops/layers/Layer.h"
#include "mlops/layers/Linear.h"

namespace TOLVA::INFER::GRU::MINI {

// Working vectors of one step; the network that runs the step owns them (the module
// is shared by every network of a model).
struct GruMiniScratch {
    std::vector<float> z, g, joined, c, p, hidden1, hidden2;
};

// One step of the mini GRU: a single-gate cell over [state | features] followed by a
// three-layer head on the candidate. The state lives in the caller's input tensor (its
// first S values) and is rewritten there.
class GruMiniModule : public nn::Layer {
public:
    // Refers to the weights' tensors. Fewer than four "WeightLinear"/"BaesLinear"
    // tensors, or "WeightGRU" and "WeightLinear" tensors whose shapes do not chain as
    // the layers need (a fifth or later "WeightLinear" tensor must have the fourth's
    // shape), are wrong weights' sizes (QimAssertException).
    explicit GruMiniModule(const GruMiniWeights& weights);

    // x: S + F values, state first. Returns the head's output; x's first S values
    // receive the new state (x is not moved from).
    BLAS::Tensor forward(BLAS::Tensor&& x) const override;
    // Computes nothing: returns an empty tensor.
    BLAS::Tensor forward(const BLAS::Tensor& x) const override;
    // The step itself: its result written into out (the head's output count of values)
    // and its temporaries into scratch.
    void forward(BLAS::Tensor& x, float* out, GruMiniScratch& scratch) const;

private:
    std::shared_ptr<BLAS::TolvaBlas> blas;
    // The gate (sigmoid), the candidate (tanh) and the head's three layers (relu, relu,
    // sigmoid); each activation is applied in place after its layer.
    std::shared_ptr<nn::Linear> gateLinear, candidateLinear, headLinear1, headLinear2, headLinear3;
    BLAS::IndexType stateIndex;
};

}  // namespace TOLVA::INFER::GRU::MINI
