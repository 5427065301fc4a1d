#pragma once

#include <cstddef>
#include <vector>

#include "dsp/DoubleRing.h"

namespace TOLVA::DSP {

// Energy gate: compares the mean energy of the last shortLength frames with the
// long-term energy of loud frames and yields a gain in [0, 1] per frame.
class EnThreshold {
public:
    // Both lengths must be at least 1.
    EnThreshold(std::size_t shortLength, std::size_t longLength, float threshold);

    // Feeds one frame and returns the new gain. An empty frame carries no energy
    // information: it changes nothing and returns the current gain.
    float setCurrentData(const std::vector<float>& frame);

    // Applies the current gain to the frame; returns true.
    bool applyEnThreshold(std::vector<float>& frame) const;

private:
    std::size_t shortLength;
    std::size_t longLength;
    double threshold;
    DoubleRing shortHistory;
    DoubleRing longHistory;
    double shortSum = 0.0;
    double longSum = 0.0;
    std::size_t loudCount = 0;
    float gain = 1.0f;
};

}  // namespace TOLVA::DSP
