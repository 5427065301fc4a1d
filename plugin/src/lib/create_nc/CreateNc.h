#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "lib/tolva/TolvaNC.h"

namespace plugin {

// An opened engine session; `output_resampled` when it runs at the input rate on
// both sides and the plugin session converts its output to the output rate.
struct OpenedEngine {
    tolva::TolvaNC engine;
    bool output_resampled;
};

// Opens the engine session of a plugin session. Equal rates: one attempt, the
// cache untouched. Unequal rates: unless the cache says the pair failed before,
// tries the pair (record 120 and a cache entry "unsupported" when that fails), then
// falls back to an input-rate session. Returns the last attempt's Error. No lock is
// held while the engine is called.
std::variant<OpenedEngine, tolva::Error> create_nc(const std::string& model_path, bool use_float, uint32_t input_rate,
                                                   uint32_t output_rate);

}  // namespace plugin
