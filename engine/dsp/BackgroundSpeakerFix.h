#pragma once

#include <cstddef>
#include <vector>

#include "dsp/DoubleRing.h"

namespace TOLVA::DSP {

// Attenuates a frame when its energy relative to a reference falls far below a
// tracked level, i.e. when a quieter speaker talks in the background.
class BackgroundSpeakerFix {
public:
    // lowThreshold/highThreshold in dB; maxWindow/minWindow in frames (maxWindow
    // at least 1); c in seconds of smoothing (2c seconds); d the frame duration in
    // ms; reference must carry energy (an all-zero reference is refused).
    BackgroundSpeakerFix(float lowThreshold, float highThreshold, std::size_t maxWindow, std::size_t minWindow,
                         float c, bool adaptive, std::size_t d, const std::vector<float>& reference);

    // Attenuates the frame in place; returns true.
    bool frameCompute(std::vector<float>& frame);

private:
    float lowThreshold;
    float highThreshold;
    std::size_t maxWindow;
    std::size_t minWindow;
    bool adaptive;
    DoubleRing history;
    std::size_t window;
    float level = 1.0f;
    float alpha;
    float floor = -60.0f;
    float referenceEnergy;
};

}  // namespace TOLVA::DSP
