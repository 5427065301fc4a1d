#pragma once

#include <cstddef>
#include <vector>

#include "blas/TolvaBlas.h"
#include "inference/networks/gru/GruScratch.h"

namespace TOLVA::INFER::GRU {

// In place: y := (y - mean(y)) / (rms(y - mean(y)) + 1e-6) * gain + bias, in the
// facade's operation order (the reciprocal taken in single precision).
void layerNormalize(const BLAS::TolvaBlas& blas, std::vector<float>& y, const std::vector<float>& gain,
                    const std::vector<float>& bias, std::vector<float>& squares);

// Steps shared by the two gated, layer-normalised cells (layer-norm and separable dense).
struct GruNormalisedCell {
    const BLAS::TolvaBlas& blas;
    const std::vector<std::vector<float>>& linearGainNorms;
    const std::vector<std::vector<float>>& linearBiasNorms;
    const std::vector<std::vector<float>>& nonLinearGainNorms;
    const std::vector<std::vector<float>>& nonLinearBiasNorms;

    // input := [state * r | input]: the reset gate scales only the state part.
    void applyResetGate(const std::vector<float>& state, const std::vector<float>& r, std::vector<float>& input,
                        GruScratch& scratch) const;

    // The end of hidden layer i from its branch outputs: both normalised with entry i of
    // the norm lists, input := relu(n) + l. At layer 0 the state becomes
    // z * state + (1 - z) * input and input receives a copy of the new state.
    void finishHiddenLayer(size_t i, std::vector<float>& n, std::vector<float>& lin, const std::vector<float>& z,
                           std::vector<float>& state, std::vector<float>& input, GruScratch& scratch) const;
};

}  // namespace TOLVA::INFER::GRU
