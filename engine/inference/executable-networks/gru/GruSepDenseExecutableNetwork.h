#pragma once

#include <memory>

#include "inference/executable-networks/gru/GruExecutableNetworkBase.h"
#include "inference/networks/gru/GruSepDenseExecutableNetworkRuntime.h"

namespace TOLVA::INFER::GRU {

// The separable dense GRU network. After evaluate() the input buffer has the output's length.
class GruSepDenseExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime is a broken invariant (QimAssertException).
    explicit GruSepDenseExecutableNetwork(const std::shared_ptr<GruSepDenseExecutableNetworkRuntime>& runtimeNetworkPtr);

    void evaluate() override;

private:
    std::shared_ptr<GruSepDenseExecutableNetworkRuntime> runtime;
};

}  // namespace TOLVA::INFER::GRU
