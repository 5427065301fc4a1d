#pragma once

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "audio/frame_processors/nc/NcParams.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

// The limits the cleaner's buffer arithmetic relies on. A model file outside them
// would make the cleaner read or write past its buffers, divide by zero or convert
// out of range, so it is refused with QimInvalidConfigurationException before
// anything is built. Returns the configuration it was given.
const NCConfiguration& validatedCleanerConfiguration(const Params& params, const NCConfiguration& configuration);

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
