/*
 * Performs the gate, hidden layers and state update of a residual GRU step. It works through
 * references to its owner's operators and uses `input` as the running activation, so the caller
 * finds the last hidden activation there and applies its own output layer.
 */
#include "inference/networks/gru/GruResidualCell.h"

#include "common/Assert.h"

namespace TOLVA::INFER::GRU {

void GruResidualCell::run(size_t hiddenCount, std::vector<float>& input, std::vector<float>& state,
                          GruScratch& scratch) const {
    // With 2 state values and 3 features `input` now has 5 values, which must be the row count of
    // both the gate matrix and layer 0.
    input.insert(input.begin(), state.begin(), state.end());
    if (params.gruWeight.rowSize() != input.size()) {
        COMMON::handleAssert(std::string(className) + "::run: incorrect input dimensions.", unit, __LINE__, "run");
    }
    std::vector<float>& z = scratch.z;
    gruLayer.forward(input, scratch.pre);
    sigmoid.forward(scratch.pre, z);

    std::vector<float>& n = scratch.n;
    std::vector<float>& lin = scratch.lin;
    // With hiddenCount 0 the state stays as it was and `input` remains the joined vector.
    for (size_t i = 0; i < hiddenCount; ++i) {
        const auto& wl = params.linearWeights[i];
        const auto& wn = params.nonLinearWeights[i];
        if (wl.colSize() != wn.colSize() || wl.rowSize() != wn.rowSize()) {
            COMMON::handleAssert(std::string(className) + "::run: weight's incorrect dimensions.", unit, __LINE__, "run");
        }
        if (input.size() != wl.rowSize()) {
            COMMON::handleAssert(std::string(className) + "::run: bias's incorrect dimensions.", unit, __LINE__, "run");
        }
        nonLinearLayers[i]->forward(input, n);
        linearLayers[i]->forward(input, lin);
        // Overwrites `input`, so both branches must have read it by now.
        blas.affectV1ByReluAddV2(n, lin, input);
        if (i == 0) {
            // Into a temporary, so a refused size leaves the state as it was.
            blas.vectorSymmetricSumWithCoefficient(input, z, state, scratch.next);
            // Here z weights the new activation: z = 0.75, an activation of 4 and an old state of
            // 2 give 0.75 * 4 + 0.25 * 2 = 3.5, while `input` goes on to layer 1 as 4.
            state.assign(scratch.next.begin(), scratch.next.end());
        }
    }
}

}  // namespace TOLVA::INFER::GRU
