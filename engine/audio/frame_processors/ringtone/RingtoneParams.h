#pragma once

#include <cstdint>

namespace TOLVA::Audio::RingtoneDetection::Manipulators {

// Frame geometry of a classifier chain. The cleaner reads workingRate and
// workingSamples only; a user that has no input stream leaves the rest 0.
struct Params {
    uint64_t inputRate = 0;               // Hz
    uint64_t inputSamples = 0;            // samples per input frame
    uint64_t inputDurationMs = 0;
    uint64_t workingRate = 0;             // Hz
    uint64_t workingSamples = 0;          // samples of one analysis frame
    uint64_t workingDurationMs = 0;
    uint64_t workingSamplesPerInput = 0;  // working-rate samples per input frame
    uint64_t delay = 0;                   // chain delay in working-rate samples
};

}  // namespace TOLVA::Audio::RingtoneDetection::Manipulators
