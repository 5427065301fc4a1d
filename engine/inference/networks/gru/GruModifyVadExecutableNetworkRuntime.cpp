/*
 * Runs a residual GRU step that ends in a single value with no sigmoid applied to it.
 * GruResidualCell does the gate, the hidden layers and the state update. The last linear matrix
 * then maps the activation to the result, which replaces the content of `input`.
 */
#include "inference/networks/gru/GruModifyVadExecutableNetworkRuntime.h"

#include "common/Assert.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

namespace TOLVA::INFER::GRU {
namespace {
constexpr const char* kUnit = "gru_modify_vad_executable_network_runtime";
constexpr char kClassName[] = "GruModifyVadExecutableNetworkRuntime";
}  // namespace

GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime(const Weight* weight) : params(weight) {
    // With k = 3, hidden layers 0 and 1 take two entries from both lists and linear matrix 2 is
    // the output layer, so l = 2 is enough. The check below lets k and l differ by at most one.
    const size_t k = params.linearWeights.size();
    const size_t l = params.nonLinearWeights.size();
    // The hidden loop reads entries 0 to K - 2 of both lists.
    if (l < 1 || k < 1 || k < l - 1 || l < k - 1) {
        COMMON::handleAssert(
            "GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime: wrong weights' sizes.", kUnit,
            __LINE__, "GruModifyVadExecutableNetworkRuntime");
    }
    initOperators(params.linearWeights, params.linearBiases, linearLayers);
    initOperators(params.nonLinearWeights, params.nonLinearBiases, nonLinearLayers);
    gruLayer = std::make_shared<nn::TolvaMlLinearExtLayer>(params.gruWeight, params.gruBias);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    // With k = 3 and l = 2 the last non-linear matrix reads layer 0's output, which is as long as
    // the state.
    stateSize = params.nonLinearWeights.back().rowSize();
}

void GruModifyVadExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                               std::vector<float>& /*output*/, GruScratch& scratch) {
    // The hidden layers are counted by the "WeightLinear" list here.
    const size_t hidden = params.linearWeights.size() - 1;
    residualCell().run(hidden, input, state, scratch);
    // The result goes through scratch.last because `input` is what the layer is reading.
    linearLayers[hidden]->forward(input, scratch.last);
    input.assign(scratch.last.begin(), scratch.last.end());
    // The state has already been replaced at this point, so a wrong size is reported after the
    // step and not before it.
    if (state.size() != stateSize || input.size() != 1) {
        COMMON::handleAssert("GruModifyVadExecutableNetworkRuntime::run: incorrect size.", kUnit, __LINE__, "run");
    }
}

GruResidualCell GruModifyVadExecutableNetworkRuntime::residualCell() const {
    return GruResidualCell{params, linearLayers, nonLinearLayers, *gruLayer, *sigmoid, *blas, kClassName, kUnit};
}

}  // namespace TOLVA::INFER::GRU
