#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::DSP {

// Running mean energy of loud frames over a ring of fixed capacity, with a
// freeze flag under hysteresis.
class MeanEnergy {
public:
    // The first argument is kept for callers' signatures and has no effect.
    // capacity must be at least 1.
    MeanEnergy(std::size_t, std::size_t capacity, float threshold, float initial, float unfreezeThreshold,
               float freezeThreshold);

    // sum(x^2) / n, also stored as the current energy. n == 0 gives NaN, which
    // never enters the ring and never changes the freeze flag.
    double calculateMeanEnergy(const float* samples, std::size_t n);

    // Updates the current energy and the frozen flag; returns the flag.
    bool getFreezeStatus(const float* samples, std::size_t n);

    // Feeds one frame; returns the mean of the ring.
    float setCurrentData(const float* samples, std::size_t n);

private:
    std::size_t capacity;
    double threshold;
    std::vector<double> ring;
    double sum;
    std::size_t writeIndex = 0;
    bool frozen = false;
    double currentEnergy = 0.0;
    float unfreezeThreshold;
    float freezeThreshold;
};

}  // namespace TOLVA::DSP
