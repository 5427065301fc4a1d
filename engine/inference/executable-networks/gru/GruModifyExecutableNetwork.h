#pragma once

#include <memory>

#include "inference/executable-networks/gru/GruExecutableNetworkBase.h"
#include "inference/networks/gru/GruModifyExecutableNetworkRuntime.h"

namespace TOLVA::INFER::GRU {

// The modify GRU network. After evaluate() the input buffer keeps what the runtime left in it.
class GruModifyExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime is a broken invariant (QimAssertException).
    explicit GruModifyExecutableNetwork(const std::shared_ptr<GruModifyExecutableNetworkRuntime>& runtimeNetworkPtr);

    void evaluate() override;

private:
    std::shared_ptr<GruModifyExecutableNetworkRuntime> runtime;
};

}  // namespace TOLVA::INFER::GRU
