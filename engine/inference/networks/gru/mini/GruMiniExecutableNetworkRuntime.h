#pragma once

#include <cstddef>

#include "inference/IExecutableNetwork.h"
#include "inference/networks/gru/mini/GruMiniModule.h"
#include "inference/networks/gru/mini/GruMiniParams.h"

namespace TOLVA::INFER::GRU::MINI {

// Shared, read-only half of a mini GRU network. The recurrent state is kept in the
// caller's input tensor: inputSize() values, the first stateSize() of them the state.
class GruMiniExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    explicit GruMiniExecutableNetworkRuntime(const Weight* weight);

    size_t inputSize() const;
    size_t stateSize() const;
    size_t outputSize() const;

    // One frame; x keeps its updated state for the next one.
    BLAS::Tensor run(BLAS::Tensor& x);
    // The same step into out (outputSize() values) with the caller's working storage.
    void run(BLAS::Tensor& x, float* out, GruMiniScratch& scratch) const;
    // What the head computes: outputSize() unless the weights hold more than four
    // layer tensors (the sizes are then read from one that no layer uses).
    size_t headOutputSize() const { return module.headOutputSize(); }

private:
    const GruMiniParams params;
    const GruMiniModule module;
    size_t stateSizeValue = 0;
};

}  // namespace TOLVA::INFER::GRU::MINI
