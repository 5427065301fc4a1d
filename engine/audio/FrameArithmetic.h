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

// The smallest delay a model may run with: minimumCompleteDelay, less the first
// samples of a hop's frame where its analysis and synthesis windows (Vorbis, of
// frameLength samples) together weigh at most 2^-10 (-60 dB). A frame read that much
// early misses only that weight of the hop after it; at 88.2 kHz a 32 ms model on
// 10 ms frames misses the first 87 samples. That costs up to 17.6 16-bit steps against
// the complete sum on bursts of full-scale noise, the error 103.8 dB below the output.
// Only the classic cleaner may run so: the deep filter's read needs the complete delay.
size_t minimumAcceptedDelay(size_t samplesPerFrame, size_t step, size_t frameLength);

// Why a delay below the accepted minimum is refused, naming the model frame and
// stream frame durations (ms) and both delays (samples).
std::string incompleteOutputReason(size_t modelMs, size_t streamMs, size_t delay, size_t required);

// The same for an engine that needs the complete delay.
std::string shortDelayReason(size_t modelMs, size_t streamMs, size_t delay, size_t required);

// The rate when it is one the engine knows; QimRuntimeErrorException otherwise.
SamplingRate intToSampleRate(int rate);

}  // namespace TOLVA::Audio::Manipulators
