/*
 * Holds the arithmetic shared by the normalised GRU cells. A runtime calls applyResetGate once per
 * step, then finishHiddenLayer for the layers in rising order, because layer 0 replaces the state
 * that layer 1 reads. Results go back through the caller's vectors, with scratch for the
 * temporaries.
 */
#include "inference/networks/gru/GruLayerNormalization.h"

namespace TOLVA::INFER::GRU {

void layerNormalize(const BLAS::TolvaBlas& blas, std::vector<float>& y, const std::vector<float>& gain,
                    const std::vector<float>& bias, std::vector<float>& squares) {
    // Example: y = [1, 3] has mean 2 and becomes [-1, 1] with RMS 1; a gain of 2 and a bias of 0.5
    // then give about [-1.5, 2.5].
    const float mean = blas.vectorMean(y);
    blas.vectorPlusScalar(y, -mean, y);
    // Taken after centring, so this RMS is the standard deviation of the original values.
    const float deviation = blas.vectorRMS(y, squares);
    blas.vectorMultScalar(y, 1.0f / deviation, y);
    blas.vectorMultVector(y, gain, y);
    blas.vectorPlusVector(y, bias, y);
}

void GruNormalisedCell::applyResetGate(const std::vector<float>& state, const std::vector<float>& r,
                                       std::vector<float>& input, GruScratch& scratch) const {
    std::vector<float>& x = scratch.joined;
    // x must hold just the product here, because the unscaled features are appended behind it.
    blas.vectorMultVector(state, r, x);
    x.insert(x.end(), input.begin(), input.end());
    input.assign(x.begin(), x.end());
}

void GruNormalisedCell::finishHiddenLayer(size_t i, std::vector<float>& n, std::vector<float>& lin,
                                          const std::vector<float>& z, std::vector<float>& state,
                                          std::vector<float>& input, GruScratch& scratch) const {
    layerNormalize(blas, lin, linearGainNorms[i], linearBiasNorms[i], scratch.squares);
    layerNormalize(blas, n, nonLinearGainNorms[i], nonLinearBiasNorms[i], scratch.squares);
    blas.affectV1ByReluAddV2(n, lin, input);
    if (i == 0) {
        // Into a temporary, so a refused size leaves the state as it was.
        blas.vectorSymmetricSumWithCoefficient(state, z, input, scratch.next);
        // With z = 0.75, an old state of 2 and an activation of 4 give 0.75 * 2 + 0.25 * 4 = 2.5,
        // so a large z keeps more of the old state.
        state.assign(scratch.next.begin(), scratch.next.end());
        input = state;
    }
}

}  // namespace TOLVA::INFER::GRU
