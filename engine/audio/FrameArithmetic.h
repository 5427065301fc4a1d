#pragma once

#include <cstddef>
#include <string>

#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::Manipulators {

// Samples in ms milliseconds at rate hertz, truncated (10 ms at 44100 Hz: 441).
size_t getSampleCount(size_t ms, size_t rate);

// The processing delay, in samples at rate, of a model frame of modelMs fed with
// input frames of inputMs; 0 for pairs the cleaner does not run.
size_t calcDelay(size_t inputMs, size_t modelMs, size_t rate);

// The smallest delay, in working-rate samples, at which every sample a frame reads is
// complete, all the hops that overlap it added: hops of step samples are overlap-added
// over 2 x step, and frames of samplesPerFrame samples read 2 x step - gcd(frame, step).
size_t minimumCompleteDelay(size_t samplesPerFrame, size_t step);

// Why a delay below that minimum is refused, naming the model frame and stream frame
// durations (ms) and both delays (samples).
std::string incompleteOutputReason(size_t modelMs, size_t streamMs, size_t delay, size_t required);

// The rate when it is one the engine knows; QimRuntimeErrorException otherwise.
SamplingRate intToSampleRate(int rate);

}  // namespace TOLVA::Audio::Manipulators
