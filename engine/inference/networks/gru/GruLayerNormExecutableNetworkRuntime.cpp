/*
 * Steps a GRU one frame at a time, with two gates and layer normalisation. The constructor checks
 * the list lengths that run() later indexes without a test, then builds a dense operator per
 * matrix. run() computes both gates from the joined state and features, and has GruNormalisedCell
 * gate the input and finish the hidden layers. `input` carries the activation from layer to layer,
 * and the working vectors sit in the caller's scratch.
 */
#include "inference/networks/gru/GruLayerNormExecutableNetworkRuntime.h"

#include "common/Assert.h"
#include "inference/networks/gru/GruLayerNormalization.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

namespace TOLVA::INFER::GRU {
namespace {
constexpr const char* kUnit = "gru_layer_norm_executable_network_runtime";
}  // namespace

GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime(const Weight* weight) : params(weight) {
    const auto& p = params.params;
    const size_t k = p.linearWeights.size();
    // l counts the hidden layers plus the output layer: l = 3 means hidden layers 0 and 1 and
    // output matrix 2, so two linear matrices are enough. Testing l < 1 first keeps the unsigned l
    // - 1 from wrapping.
    const size_t l = p.nonLinearWeights.size();
    // run() reads entries 0 to L - 2 of the four norm lists as well.
    if (k < 1 || l < 1 || k < l - 1 || params.linearGainNorms.size() < l - 1 ||
        params.linearBiasNorms.size() < l - 1 || params.nonLinearGainNorms.size() < l - 1 ||
        params.nonLinearBiasNorms.size() < l - 1) {
        COMMON::handleAssert(
            "GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime: wrong weights' sizes.", kUnit,
            __LINE__, "GruLayerNormExecutableNetworkRuntime");
    }
    initOperators(p.linearWeights, p.linearBiases, linearLayers);
    initOperators(p.nonLinearWeights, p.nonLinearBiases, nonLinearLayers);
    gruLayer = std::make_shared<nn::TolvaMlLinearExtLayer>(p.gruWeight, p.gruBias);
    gruResetLayer = std::make_shared<nn::TolvaMlLinearExtLayer>(params.gruResetWeight, params.gruResetBias);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    // A matrix has as many rows as its layer has inputs. With two linear matrices the last one
    // reads layer 0's output, which is the new state, so its rows give the state's length.
    stateSize = p.linearWeights.back().rowSize();
}

void GruLayerNormExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                               std::vector<float>& output, GruScratch& scratch) {
    const auto& p = params.params;
    std::vector<float>& v = scratch.joined;
    v.assign(state.begin(), state.end());
    v.insert(v.end(), input.begin(), input.end());  // [h | u]
    if (p.gruWeight.rowSize() != v.size()) {
        COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for gru.", kUnit,
                             __LINE__, "run");
    }
    std::vector<float>& pre = scratch.pre;
    gruLayer->forward(v, pre);
    std::vector<float>& z = scratch.z;
    // z needs its own vector because the reset gate overwrites `pre` below.
    sigmoid->forward(pre, z);
    if (params.gruResetWeight.rowSize() != v.size()) {
        COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset",
                             kUnit, __LINE__, "run");
    }
    gruResetLayer->forward(v, pre);
    std::vector<float>& r = scratch.r;
    sigmoid->forward(pre, r);

    // Filled by position from four lists of one type, so a swapped pair would still compile: gain
    // comes before bias, linear before non-linear.
    const GruNormalisedCell cell{*blas, params.linearGainNorms, params.linearBiasNorms, params.nonLinearGainNorms,
                                 params.nonLinearBiasNorms};
    // Both gates must be finished by now, since this call overwrites scratch.joined, which v
    // refers to. With 2 state values and 3 features, `input` grows from 3 to 5 values.
    cell.applyResetGate(state, r, input, scratch);

    std::vector<float>& n = scratch.n;
    std::vector<float>& lin = scratch.lin;
    const size_t hidden = p.nonLinearWeights.size() - 1;
    for (size_t i = 0; i < hidden; ++i) {
        const auto& wl = p.linearWeights[i];
        const auto& wn = p.nonLinearWeights[i];
        if (wl.colSize() != wn.colSize() || wl.rowSize() != wn.rowSize()) {
            COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: weight's incorrect dimensions.", kUnit,
                                 __LINE__, "run");
        }
        if (input.size() != wl.rowSize()) {
            COMMON::handleAssert("GruLayerNormExecutableNetworkRuntime::run: inOut wrong dimensions.", kUnit, __LINE__,
                                 "run");
        }
        // Both branches read `input`, so they run before finishHiddenLayer overwrites it.
        nonLinearLayers[i]->forward(input, n);
        linearLayers[i]->forward(input, lin);
        cell.finishHiddenLayer(i, n, lin, z, state, input, scratch);
    }
    // The last non-linear matrix has no linear partner and gets neither normalisation nor ReLU.
    nonLinearLayers[hidden]->forward(input, scratch.last);
    sigmoid->forward(scratch.last, output);
}

}  // namespace TOLVA::INFER::GRU
