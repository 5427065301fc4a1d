/*
 * Evaluates a shared sep-dense runtime on the base class's buffers, with the result in the
 * separate output buffer.
 */
#include "inference/executable-networks/gru/GruSepDenseExecutableNetwork.h"

#include "common/Assert.h"

namespace TOLVA::INFER::GRU {

GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork(const std::shared_ptr<GruSepDenseExecutableNetworkRuntime>& runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->GetStateSize() : 0), runtime(runtimeNetworkPtr) {
    if (!runtime) {
        COMMON::handleAssert("GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr", "tolva_gru_sep_dense_executable_network", __LINE__, "GruSepDenseExecutableNetwork");
    }
    featureCount = static_cast<size_t>(runtime->GetFeatureCount());
    outputCount = static_cast<size_t>(runtime->GetOutputCount());
}

void GruSepDenseExecutableNetwork::evaluate() {
    runGuarded(*runtime);
    // With 100 features in and 40 values out, the input buffer is now 40 floats long, so the
    // caller must reshape Input to [1, 100] before writing again.
    finishEvaluate(output.size());
}

}  // namespace TOLVA::INFER::GRU
