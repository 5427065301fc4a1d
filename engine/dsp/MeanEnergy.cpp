/*
 * Measures frame energy, keeps a frozen flag with hysteresis and averages the energies of loud
 * frames in a ring. When both hysteresis thresholds are positive, setCurrentData reuses the energy
 * stored by the last measurement, so getFreezeStatus must see each frame first.
 */
#include "dsp/MeanEnergy.h"

#include <limits>

#include "common/QimException.h"

namespace TOLVA::DSP {

MeanEnergy::MeanEnergy(std::size_t, std::size_t capacity_, float threshold_, float initial,
                       float unfreezeThreshold_, float freezeThreshold_)
    : capacity(capacity_),
      threshold(threshold_),
      sum(initial),
      unfreezeThreshold(unfreezeThreshold_),
      freezeThreshold(freezeThreshold_) {
    if (capacity == 0) {
        throw COMMON::QimInvalidParameterException("MeanEnergy::MeanEnergy: capacity must be at least 1");
    }
    ring.reserve(capacity);
    // The initial value takes a slot, so the ring is never empty and the mean never divides by
    // zero. It is also the first entry to be overwritten.
    ring.push_back(initial);
}

double MeanEnergy::calculateMeanEnergy(const float* samples, std::size_t n) {
    if (n == 0) {
        currentEnergy = std::numeric_limits<double>::quiet_NaN();
        return currentEnergy;
    }
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        acc += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
    }
    currentEnergy = acc / static_cast<double>(n);
    return currentEnergy;
}

bool MeanEnergy::getFreezeStatus(const float* samples, std::size_t n) {
    const double e = calculateMeanEnergy(samples, n);
    // An energy strictly between the two thresholds leaves the flag as it was, which prevents
    // flicker.
    if (frozen) {
        if (e >= unfreezeThreshold) {
            frozen = false;
        }
    } else if (e <= freezeThreshold) {
        frozen = true;
    }
    return frozen;
}

float MeanEnergy::setCurrentData(const float* samples, std::size_t n) {
    // With both hysteresis thresholds set, the owner has just measured this frame
    // through getFreezeStatus.
    const double e = (unfreezeThreshold > 0.0f && freezeThreshold > 0.0f) ? currentEnergy
                                                                           : calculateMeanEnergy(samples, n);
    if (e >= threshold) {
        if (ring.size() < capacity) {
            ring.push_back(e);  // within the reserved capacity
            sum += e;
        } else {
            // With capacity 3 and ring 1, 4, 7, an energy of 10 replaces the 1 and the mean goes
            // from 4 to 7. Summing afresh keeps rounding errors from piling up.
            ring[writeIndex] = e;
            writeIndex = writeIndex + 1 == capacity ? 0 : writeIndex + 1;
            sum = 0.0;
            for (double v : ring) {
                sum += v;
            }
        }
    }
    return static_cast<float>(sum / static_cast<double>(ring.size()));
}

}  // namespace TOLVA::DSP
