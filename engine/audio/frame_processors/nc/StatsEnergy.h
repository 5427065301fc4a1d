#pragma once

#include <cstddef>

namespace TOLVA::Audio::NoiseCancellation::NvStats {

// Energy of a hop for the statistics: the mean of (x / 32768)^2 over the samples,
// squared and summed in double precision. No samples carry no energy (0).
double meanSquareEnergy(const float* samples, std::size_t count);

}  // namespace TOLVA::Audio::NoiseCancellation::NvStats
