#pragma once

#include <cstddef>

#include "audio/ModelLimits.h"

namespace TOLVA::Audio::NoiseCancellation {

// Parameters of the energy history that normalises the analysis level; the leading
// part of the pre-processor's parameters.
struct RescaledCoeffParams {
    float trainVolume = 0.0f;        // reference level of the training data
    size_t initialBufferSize = 0;    // zero energies the history starts with
    size_t maxBufferSize = 0;        // capacity of the history
    float energyThreshold = 0.0f;    // quieter frames are not recorded
    size_t nCalculateSum = 0;        // the running sum is rebuilt every nCalculateSum recordings
};

struct DfPreprocessorParams : RescaledCoeffParams {
    size_t frameLength = 0;  // analysis frame and FFT length in samples
    size_t ndDf = 0;         // lowest bins handed to the network as complex features
};

struct DfPostprocessorParams {
    size_t frameLength = 0;  // synthesis frame and inverse-FFT length in samples
    size_t numFreqs = 0;     // lowest bins that are deep-filtered
    size_t dfOrder = 0;      // frames (taps) of the deep filter
};

struct DfGeneralParams {
    size_t workingSampleRate = 0;     // the model's sample rate in Hz
    size_t workingFrameDuration = 0;  // the model's frame duration in milliseconds
    size_t step = 0;                  // hop between analysis frames in working-rate samples
};

// Largest sizes the deep-filter stages accept from a model container. They are far
// above any real model and only keep a broken container from exhausting memory.
inline constexpr size_t kDfMaxFrameLength = kMaxModelFrameLength;
inline constexpr size_t kDfMaxEnergyBufferSize = kMaxModelHistoryLength;
inline constexpr size_t kDfMaxOrder = 256;
// The deep filter's two tap histories hold (dfOrder - 1) x numFreqs values each.
inline constexpr size_t kDfMaxFilterHistory = kMaxModelHistoryLength;

}  // namespace TOLVA::Audio::NoiseCancellation
