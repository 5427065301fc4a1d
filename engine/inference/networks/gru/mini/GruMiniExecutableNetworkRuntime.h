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
    // The head's output count. The sizes are read from the last "WeightLinear" tensor,
    // which the module requires to have the fourth's shape when there are more than
    // four (a fifth or later one serves no layer).
    size_t outputSize() const;

    // One frame; x keeps its updated state for the next one.
    BLAS::Tensor run(BLAS::Tensor& x);
    // The same step into out (outputSize() values) with the caller's working storage.
    void run(BLAS::Tensor& x, float* out, GruMiniScratch& scratch) const;

private:
    const GruMiniParams params;
    const GruMiniModule module;
    size_t stateSizeValue = 0;
};

}  // namespace TOLVA::INFER::GRU::MINI
