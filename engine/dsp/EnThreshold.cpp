/*
 * Derives a per-frame gain by comparing recent mean energy with the mean energy of past loud
 * frames. setCurrentData updates both histories and stores the gain, which applyEnThreshold then
 * multiplies into a frame, so it has to be called first for the gain to match that frame.
 */
#include "dsp/EnThreshold.h"

#include <algorithm>

#include "common/QimException.h"

namespace TOLVA::DSP {

EnThreshold::EnThreshold(std::size_t shortLength_, std::size_t longLength_, float threshold_)
    : shortLength(shortLength_),
      longLength(longLength_),
      threshold(threshold_),
      shortHistory(shortLength_, 0.0),
      longHistory(longLength_, 0.0) {
    if (shortLength == 0 || longLength == 0) {
        throw COMMON::QimInvalidParameterException("EnThreshold::EnThreshold: history lengths must be at least 1");
    }
}

float EnThreshold::setCurrentData(const std::vector<float>& frame) {
    if (frame.empty()) {
        return gain;
    }
    double sum = 0.0;
    for (float x : frame) {
        sum += static_cast<double>(x) * static_cast<double>(x);
    }
    const double e = sum / static_cast<double>(frame.size());

    const double s = e / static_cast<double>(shortLength);
    // The history starts filled with zeros, so early frames are averaged with silence.
    shortSum += s - shortHistory.oldest();
    shortHistory.push(s);

    // The test uses the frame's share s, not e: with shortLength 4, a frame needs a mean energy of
    // 4 times threshold to count as loud.
    if (s >= threshold) {
        if (loudCount < longLength) {
            ++loudCount;
        }
        longSum += e - longHistory.oldest();
        longHistory.push(e);
    }

    if (loudCount == 0) {
        gain = 1.0f;
        return gain;
    }
    const double loud = static_cast<double>(loudCount);
    const double upper = longSum / (15.0 * loud);
    const double lower = longSum / (80.0 * loud);
    if (lower < shortSum && shortSum < upper) {
        // For a loud mean of 2400 the limits are 30 and 160; a shortSum of 95 gives ramp 0.5 and
        // gain 0.25.
        const double ramp = (shortSum - lower) / (upper - lower);
        gain = static_cast<float>(ramp * ramp);
    } else if (shortSum <= lower) {
        gain = 0.0f;
    } else {
        gain = 1.0f;
    }
    return gain;
}

bool EnThreshold::applyEnThreshold(std::vector<float>& frame) const {
    if (gain == 1.0f) {
        return true;
    }
    if (gain == 0.0f) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        return true;
    }
    for (float& x : frame) {
        x *= gain;
    }
    return true;
}

}  // namespace TOLVA::DSP
