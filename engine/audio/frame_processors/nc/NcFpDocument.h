#pragma once

#include <nlohmann/json.hpp>

#include "audio/frame_processors/nc/NCConfiguration.h"

namespace TOLVA::Audio::NoiseCancellation {

// Reads the noise-cancellation frame-processor document into config, key by key
// in a fixed order; the classifier blocks only when their flags are set. Throws the
// JSON library's exceptions (or std::out_of_range for a number the field cannot
// hold) at the first missing or ill-typed key; unknown keys are ignored.
void readNcFpDocument(const nlohmann::json& doc, NCConfiguration& config);

}  // namespace TOLVA::Audio::NoiseCancellation
