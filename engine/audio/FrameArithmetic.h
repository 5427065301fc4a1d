#pragma once

#include <cstddef>

#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::Manipulators {

// Samples in ms milliseconds at rate hertz, truncated (10 ms at 44100 Hz: 441).
size_t getSampleCount(size_t ms, size_t rate);

// The processing delay, in samples at rate, of a model frame of modelMs fed with
// input frames of inputMs; 0 for pairs the cleaner does not run.
size_t calcDelay(size_t inputMs, size_t modelMs, size_t rate);

// The rate when it is one the engine knows; QimRuntimeErrorException otherwise.
SamplingRate intToSampleRate(int rate);

}  // namespace TOLVA::Audio::Manipulators
