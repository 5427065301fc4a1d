#pragma once

#include <memory>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "audio/frame_processors/nc/NcConfigLoader.h"
#include "audio/frame_processors/nc/NcParams.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/StreamConfig.h"

// Construction-time steps of the noise-cancellation processor that do not depend on
// its sample type or handler kind.
namespace TOLVA::Audio::NoiseCancellation {

// The model comes from memory when bytes are given, else from the path.
inline bool hasModelBytes(const Configuration& configuration) {
    return configuration.modelData != nullptr && configuration.modelDataSize != 0;
}

// Opens the container (header and main configuration only) and reads the engine
// choice. Failures to open the container pass out; a frame-processor document
// without a boolean "isDeepFilterNet" chooses the classic engine.
bool readIsDeepFilterNet(const Configuration& configuration);

// The configuration loader over the model bytes or the model path (not yet read).
std::unique_ptr<NcConfigLoader> openNcConfigLoader(const Configuration& configuration);

// The chain geometry from the stream, the output rate and the model's working frame.
Manipulators::Params makeNcParams(const StreamDescriptor& descriptor, const Configuration& configuration,
                                  const NCConfiguration& ncConfig);

}  // namespace TOLVA::Audio::NoiseCancellation
