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

private:
    const GruMiniParams params;
    const GruMiniModule module;
    size_t stateSizeValue = 0;
};

}  // namespace TOLVA::INFER::GRU::MINI
