/*
 * Runs a residual GRU step followed by a sigmoid output layer. The constructor checks the list
 * lengths and builds the operators. run() has GruResidualCell update `input` and `state` in place,
 * then feeds the activation left in `input` through the last non-linear matrix.
 */
#include "inference/networks/gru/GruModifyExecutableNetworkRuntime.h"

#include "common/Assert.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

namespace TOLVA::INFER::GRU {
namespace {
constexpr const char* kUnit = "gru_modify_executable_network_runtime";
constexpr char kClassName[] = "GruModifyExecutableNetworkRuntime";
}  // namespace

GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime(const Weight* weight) : params(weight) {
    const auto& p = params.params;
    const size_t k = p.linearWeights.size();
    const size_t l = p.nonLinearWeights.size();
    // The norm and reset-gate records in `params` are not checked, as run() does not use them. The
    // output matrix has no linear partner, so l = 3 needs k of at least 2.
    if (k < 1 || l < 1 || k < l - 1) {
        COMMON::handleAssert("GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime: wrong weights' sizes.",
                             kUnit, __LINE__, "GruModifyExecutableNetworkRuntime");
    }
    initOperators(p.linearWeights, p.linearBiases, linearLayers);
    initOperators(p.nonLinearWeights, p.nonLinearBiases, nonLinearLayers);
    gruLayer = std::make_shared<nn::TolvaMlLinearExtLayer>(p.gruWeight, p.gruBias);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    stateSize = p.linearWeights.back().rowSize();
}

void GruModifyExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                            std::vector<float>& output, GruScratch& scratch) {
    const size_t hidden = params.params.nonLinearWeights.size() - 1;
    residualCell().run(hidden, input, state, scratch);
    nonLinearLayers[hidden]->forward(input, scratch.last);
    sigmoid->forward(scratch.last, output);
}

GruResidualCell GruModifyExecutableNetworkRuntime::residualCell() const {
    // The fields are filled by position and the two layer lists have the same type, so swapping
    // them would still compile. The cell holds references into this runtime and must not outlive
    // it.
    return GruResidualCell{params.params, linearLayers, nonLinearLayers, *gruLayer, *sigmoid, *blas, kClassName, kUnit};
}

}  // namespace TOLVA::INFER::GRU
