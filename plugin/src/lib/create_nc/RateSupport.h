#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plugin {

// `RATE_SUPPORT`: per (model path as given, input rate, output rate) of unequal
// rates, whether an engine session converting between the two could be opened.
// Created empty on first use, never destroyed; each call holds its mutex only for
// the one lookup or update.
std::optional<bool> rate_support(const std::string& model_path, uint32_t input_rate, uint32_t output_rate);
void set_rate_support(const std::string& model_path, uint32_t input_rate, uint32_t output_rate, bool supported);

}  // namespace plugin
