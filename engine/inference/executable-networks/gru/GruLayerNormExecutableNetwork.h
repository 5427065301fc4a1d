#pragma once

#include <memory>

#include "inference/executable-networks/gru/GruExecutableNetworkBase.h"
#include "inference/networks/gru/GruLayerNormExecutableNetworkRuntime.h"

namespace TOLVA::INFER::GRU {

// The layer-normalised GRU network. After evaluate() the input buffer keeps what the runtime left in it.
class GruLayerNormExecutableNetwork : public GruExecutableNetworkBase {
public:
    // An empty runtime is a broken invariant (QimAssertException).
    explicit GruLayerNormExecutableNetwork(const std::shared_ptr<GruLayerNormExecutableNetworkRuntime>& runtimeNetworkPtr);

    void evaluate() override;

private:
    std::shared_ptr<GruLayerNormExecutableNetworkRuntime> runtime;
};

}  // namespace TOLVA::INFER::GRU
