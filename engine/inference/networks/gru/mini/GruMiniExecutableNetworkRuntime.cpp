/*
 * Owns the tensors' references and the module built on them, reads the network's sizes from the
 * weight shapes and hands each frame to the module.
 */
#include "inference/networks/gru/mini/GruMiniExecutableNetworkRuntime.h"

#include <utility>

namespace TOLVA::INFER::GRU::MINI {

// The declaration order params, module, stateSizeValue matters: the module's constructor rejects
// fewer than four linear tensors before back() is read here.
GruMiniExecutableNetworkRuntime::GruMiniExecutableNetworkRuntime(const Weight* weight)
    : params(weight), module(params.weights), stateSizeValue(params.weights.linearWeights.back().getShape()[1]) {}

size_t GruMiniExecutableNetworkRuntime::inputSize() const { return params.weights.gruWeight.getShape()[1]; }

size_t GruMiniExecutableNetworkRuntime::stateSize() const { return stateSizeValue; }

// Weights are [outputs, inputs], so index 0 is the output count.
size_t GruMiniExecutableNetworkRuntime::outputSize() const {
    return params.weights.linearWeights.back().getShape()[0];
}

// The module reads and rewrites x through the reference; it does not move from it.
BLAS::Tensor GruMiniExecutableNetworkRuntime::run(BLAS::Tensor& x) { return module.forward(std::move(x)); }

void GruMiniExecutableNetworkRuntime::run(BLAS::Tensor& x, float* out, GruMiniScratch& scratch) const {
    module.forward(x, out, scratch);
}

}  // namespace TOLVA::INFER::GRU::MINI
