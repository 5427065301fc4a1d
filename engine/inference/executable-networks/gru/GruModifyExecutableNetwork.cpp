/*
 * Drives a shared modify runtime with this network's own buffers, state included, so several
 * networks can use one runtime.
 */
#include "inference/executable-networks/gru/GruModifyExecutableNetwork.h"

#include "common/Assert.h"

namespace TOLVA::INFER::GRU {

// The base is built before the body can check the pointer, so an empty one gives it a state size
// of zero instead of being dereferenced.
GruModifyExecutableNetwork::GruModifyExecutableNetwork(const std::shared_ptr<GruModifyExecutableNetworkRuntime>& runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->GetStateSize() : 0), runtime(runtimeNetworkPtr) {
    if (!runtime) {
        COMMON::handleAssert("GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr", "tolva_gru_modify_executable_network", __LINE__, "GruModifyExecutableNetwork");
    }
    featureCount = static_cast<size_t>(runtime->GetFeatureCount());
    outputCount = static_cast<size_t>(runtime->GetOutputCount());
}

void GruModifyExecutableNetwork::evaluate() {
    runGuarded(*runtime);
    finishEvaluate(input.size());
}

}  // namespace TOLVA::INFER::GRU
