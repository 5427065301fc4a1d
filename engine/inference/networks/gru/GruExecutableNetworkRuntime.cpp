/*
 * Holds what the GRU runtimes share: a BLAS instance, the state size and the step that turns
 * weights and biases into linear layers.
 */
#include "inference/networks/gru/GruExecutableNetworkRuntime.h"

#include "common/Assert.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

namespace TOLVA::INFER::GRU {

GruExecutableNetworkRuntime::GruExecutableNetworkRuntime() : blas(BLAS::TolvaBlas::create()) {}

uint64_t GruExecutableNetworkRuntime::GetStateSize() const { return stateSize; }

void GruExecutableNetworkRuntime::initOperators(const std::vector<Containers::Matrix>& weights,
                                                const std::vector<std::vector<float>>& biases,
                                                std::vector<std::shared_ptr<nn::MlExtLayer>>& layers) {
    // The loop counts by weights, so with 3 matrices and 2 biases it would read biases[2] past the
    // end.
    if (biases.size() != weights.size()) {
        COMMON::handleAssert("GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same.",
                             "gru_executable_network_runtime", __LINE__, "initOperators");
    }
    for (size_t i = 0; i < weights.size(); ++i) {
        // Layers are appended in the weights' order, after whatever the vector already holds.
        layers.push_back(std::make_shared<nn::TolvaMlLinearExtLayer>(weights[i], biases[i]));
    }
}

}  // namespace TOLVA::INFER::GRU
