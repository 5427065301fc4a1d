#pragma once

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "audio/frame_processors/nc/NcParams.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

// How refusals name the document and its classifiers ("Invalid <name>: <reason>").
inline constexpr const char* kNoiseCancellationModel = "noise-cancellation model";
inline constexpr const char* kVadClassifierModel = "VAD classifier of the noise-cancellation model";
inline constexpr const char* kCsdClassifierModel = "CSD classifier of the noise-cancellation model";

// The model's working rates (its own and each enabled classifier's) must lie in the
// working-rate range; checked before any resampler is built for them.
void validateCleanerRates(const NCConfiguration& configuration);

// The limits the cleaner relies on. A model file outside them would make the cleaner
// read or write past its buffers, allocate without bound, fail on every frame or
// deliver incomplete output, so it is refused with QimInvalidConfigurationException
// before anything is built. Returns the configuration it was given.
const NCConfiguration& validatedCleanerConfiguration(const Params& params, const NCConfiguration& configuration);

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
