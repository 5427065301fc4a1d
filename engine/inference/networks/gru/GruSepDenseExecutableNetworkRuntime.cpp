/*
 * Steps a gated, layer-normalised GRU whose gates and hidden branches are each split into two
 * stacked dense layers, group 1 feeding group 2. The constructor checks the list lengths that
 * run() indexes and builds the operators. run() computes both gates from the joined state and
 * features, gates the input, and passes `input` through the hidden layers, with GruNormalisedCell
 * finishing each one. A separate last layer and a sigmoid then give the output.
 */
#include "inference/networks/gru/GruSepDenseExecutableNetworkRuntime.h"

#include "common/Assert.h"
#include "inference/networks/gru/GruLayerNormalization.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

namespace TOLVA::INFER::GRU {
namespace {

constexpr const char* kUnit = "gru_sep_dense_executable_network_runtime";

using Layer = std::shared_ptr<nn::MlExtLayer>;

// Two stacked dense layers without an activation between them.
void twoStage(const Layer& first, const Layer& second, const std::vector<float>& x, std::vector<float>& out,
              std::vector<float>& inner) {
    // `inner` must be a different vector from `out`, because the second layer reads the one while
    // it writes the other.
    first->forward(x, inner);
    second->forward(inner, out);
}

}  // namespace

GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime(const Weight* weight) : params(weight) {
    const auto& g1 = params.group1;
    const auto& g2 = params.group2;
    const size_t k = g1.linearWeights.size();
    // Here l counts hidden layers alone, because the output layer has a record of its own: l = 2
    // means hidden layers 0 and 1, with at least two entries needed in the other lists.
    const size_t l = g1.nonLinearWeights.size();
    // run() reads entry i < L of the group-2 lists and of the four norm lists as well.
    if (l < 1 || k < l || g2.linearWeights.size() < l || g2.nonLinearWeights.size() < l ||
        params.linearGainNorms.size() < l || params.linearBiasNorms.size() < l ||
        params.nonLinearGainNorms.size() < l || params.nonLinearBiasNorms.size() < l) {
        COMMON::handleAssert(
            "GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime: wrong weights' sizes.", kUnit,
            __LINE__, "GruSepDenseExecutableNetworkRuntime");
    }
    initOperators(g1.linearWeights, g1.linearBiases, linearLayers1);
    initOperators(g1.nonLinearWeights, g1.nonLinearBiases, nonLinearLayers1);
    gruLayer1 = std::make_shared<nn::TolvaMlLinearExtLayer>(g1.gruWeight, g1.gruBias);
    // initOperators also expects one bias vector per matrix, which is what lets run() index the
    // group-2 biases by layer number.
    initOperators(g2.linearWeights, g2.linearBiases, linearLayers2);
    initOperators(g2.nonLinearWeights, g2.nonLinearBiases, nonLinearLayers2);
    gruLayer2 = std::make_shared<nn::TolvaMlLinearExtLayer>(g2.gruWeight, g2.gruBias);
    gruResetLayer1 = std::make_shared<nn::TolvaMlLinearExtLayer>(params.gruResetWeight1, params.gruResetBias1);
    gruResetLayer2 = std::make_shared<nn::TolvaMlLinearExtLayer>(params.gruResetWeight2, params.gruResetBias2);
    lastLayer = std::make_shared<nn::TolvaMlLinearExtLayer>(params.lastWeight, params.lastBias);
    sigmoid = std::make_shared<nn::SigmoidExt>();
    // The last layer has as many rows as the final activation has values. With one hidden layer
    // that activation is the new state itself; with more, the last hidden layer must be as wide as
    // the state for this to be the state's length.
    stateSize = params.lastWeight.rowSize();
}

void GruSepDenseExecutableNetworkRuntime::run(std::vector<float>& input, std::vector<float>& state,
                                              std::vector<float>& output, GruScratch& scratch) {
    const auto& g1 = params.group1;
    const auto& g2 = params.group2;
    std::vector<float>& v = scratch.joined;
    v.assign(state.begin(), state.end());
    v.insert(v.end(), input.begin(), input.end());  // [h | u]
    // The first stage is the one that reads v, so its rows are compared and not those of gruWeight
    // in group 2.
    if (g1.gruWeight.rowSize() != v.size()) {
        COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: incorrect input dimensions.", kUnit, __LINE__,
                             "run");
    }
    std::vector<float>& pre = scratch.pre;
    twoStage(gruLayer1, gruLayer2, v, pre, scratch.inner);
    std::vector<float>& z = scratch.z;
    // z is taken out of `pre` before the reset gate reuses that vector, and `inner` with it.
    sigmoid->forward(pre, z);
    twoStage(gruResetLayer1, gruResetLayer2, v, pre, scratch.inner);
    std::vector<float>& r = scratch.r;
    sigmoid->forward(pre, r);

    // Gain comes before bias and linear before non-linear; the four lists share a type, so a wrong
    // order would still compile.
    const GruNormalisedCell cell{*blas, params.linearGainNorms, params.linearBiasNorms, params.nonLinearGainNorms,
                                 params.nonLinearBiasNorms};
    // Rebuilds scratch.joined, so v no longer holds the plain state and features after this call.
    // Neither gate may be computed below it.
    cell.applyResetGate(state, r, input, scratch);

    std::vector<float>& n = scratch.n;
    std::vector<float>& lin = scratch.lin;
    const size_t hidden = g1.nonLinearWeights.size();
    for (size_t i = 0; i < hidden; ++i) {
        // A branch takes its input width from group 1 and its output width from group 2: a 5 by 2
        // matrix followed by a 2 by 4 one turns 5 values into 4. The two branches must agree on 5
        // and 4 to be added, while their inner widths are not compared.
        if (g2.linearWeights[i].colSize() != g2.nonLinearWeights[i].colSize() ||
            g1.linearWeights[i].rowSize() != g1.nonLinearWeights[i].rowSize()) {
            COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: weight's incorrect dimensions.", kUnit,
                                 __LINE__, "run");
        }
        // For layer 0 the input is the gated state plus the features; for a later layer it is the
        // previous layer's output.
        if (g2.linearBiases[i].size() != g2.nonLinearBiases[i].size() ||
            input.size() != g1.linearWeights[i].rowSize()) {
            COMMON::handleAssert("GruSepDenseExecutableNetworkRuntime::run: bias's incorrect dimensions.", kUnit,
                                 __LINE__, "run");
        }
        // The branches can share scratch.inner because the first is finished with it before the
        // second starts, but n and lin must both survive until they are added.
        twoStage(nonLinearLayers1[i], nonLinearLayers2[i], input, n, scratch.inner);
        twoStage(linearLayers1[i], linearLayers2[i], input, lin, scratch.inner);
        // z matters at layer 0 alone, where it blends the activation into the state; later layers
        // leave the state as it is.
        cell.finishHiddenLayer(i, n, lin, z, state, input, scratch);
    }
    // With a single hidden layer this reads a copy of the new state.
    lastLayer->forward(input, scratch.last);
    sigmoid->forward(scratch.last, output);
}

}  // namespace TOLVA::INFER::GRU
