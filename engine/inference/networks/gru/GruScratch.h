#pragma once

#include <vector>

namespace TOLVA::INFER::GRU {

// Working vectors of one step of a vector-based GRU runtime. A runtime is shared by
// every network of a model and may run on several threads at once, so this storage
// belongs to the network that calls it; once a few steps have sized it, a step
// allocates nothing.
struct GruScratch {
    std::vector<float> joined;  // [state | features] and the reset-gated input
    std::vector<float> pre;     // gate pre-activations
    std::vector<float> z;       // update gate
    std::vector<float> r;       // reset gate
    std::vector<float> inner;   // first stage of a two-stage dense layer
    std::vector<float> n;       // ReLU branch of a hidden layer
    std::vector<float> lin;     // linear branch of a hidden layer
    std::vector<float> next;    // the new state before it replaces the old one
    std::vector<float> last;    // output layer pre-activation
    std::vector<float> squares; // layer normalisation
};

}  // namespace TOLVA::INFER::GRU
