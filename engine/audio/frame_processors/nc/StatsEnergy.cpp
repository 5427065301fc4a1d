/*
 * Computes the average power of a hop with a sample magnitude of 32768 mapped to 1: samples 16384
 * and 0 give (0.25 + 0) / 2 = 0.125.
 */
#include "audio/frame_processors/nc/StatsEnergy.h"

namespace TOLVA::Audio::NoiseCancellation::NvStats {

double meanSquareEnergy(const float* samples, std::size_t count) {
    if (samples == nullptr || count == 0) return 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(samples[i]) / 32768.0;
        total += v * v;
    }
    return total / static_cast<double>(count);
}

}  // namespace TOLVA::Audio::NoiseCancellation::NvStats
