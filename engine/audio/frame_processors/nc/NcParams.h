#pragma once

#include <cstdint>

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

// Frame geometry of a noise-cancellation chain: the input stream, the model's working
// frame and the output stream, with the chain's delay in working-rate samples.
struct Params {
    uint64_t inputRate = 0;               // Hz
    uint64_t inputSamples = 0;            // samples per input frame
    uint64_t inputDurationMs = 0;
    uint64_t workingRate = 0;             // Hz, the model's rate
    uint64_t workingSamples = 0;          // analysis frame and FFT length
    uint64_t workingDurationMs = 0;
    uint64_t outputRate = 0;              // Hz
    uint64_t outputSamples = 0;           // samples per output frame
    uint64_t outputDurationMs = 0;
    uint64_t workingSamplesPerInput = 0;  // working-rate samples per input frame
    uint64_t delay = 0;                   // working-rate samples
};

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
