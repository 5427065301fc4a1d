/*
 * Runs a shared layer-norm runtime over the buffers its base class owns, then lets the base
 * restore the ports for the next frame.
 */
#include "inference/executable-networks/gru/GruLayerNormExecutableNetwork.h"

#include "common/Assert.h"

namespace TOLVA::INFER::GRU {

GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork(const std::shared_ptr<GruLayerNormExecutableNetworkRuntime>& runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->GetStateSize() : 0), runtime(runtimeNetworkPtr) {
    if (!runtime) {
        COMMON::handleAssert("GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr", "tolva_gru_layer_norm_executable_network", __LINE__, "GruLayerNormExecutableNetwork");
    }
    featureCount = static_cast<size_t>(runtime->GetFeatureCount());
    outputCount = static_cast<size_t>(runtime->GetOutputCount());
}

void GruLayerNormExecutableNetwork::evaluate() {
    runGuarded(*runtime);
    // The size is read after the run, so the resize inside finishEvaluate changes nothing and the
    // buffer's contents survive.
    finishEvaluate(input.size());
}

}  // namespace TOLVA::INFER::GRU
