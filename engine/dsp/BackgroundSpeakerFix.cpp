/*
 * Scales each frame by a gain drawn from its energy relative to a reference, averaged over a
 * window of recent frames. frameCompute compares a running level with that average in decibels,
 * places the result against two thresholds, and adjusts level and window length for the next call,
 * so frames must arrive in order.
 */
#include "dsp/BackgroundSpeakerFix.h"

#include <cmath>

#include "common/QimException.h"

namespace TOLVA::DSP {

namespace {

float energyOf(const std::vector<float>& v) {
    double acc = 0.0;
    for (float x : v) {
        acc += static_cast<double>(x) * static_cast<double>(x);
    }
    return static_cast<float>(acc);
}

}  // namespace

BackgroundSpeakerFix::BackgroundSpeakerFix(float lowThreshold_, float highThreshold_, std::size_t maxWindow_,
                                           std::size_t minWindow_, float c, bool adaptive_, std::size_t d,
                                           const std::vector<float>& reference)
    : lowThreshold(lowThreshold_),
      highThreshold(highThreshold_),
      maxWindow(maxWindow_),
      minWindow(minWindow_),
      adaptive(adaptive_),
      history(maxWindow_, 1.0),
      window(maxWindow_),
      referenceEnergy(energyOf(reference)) {
    if (maxWindow == 0) {
        throw COMMON::QimInvalidParameterException(
            "BackgroundSpeakerFix::BackgroundSpeakerFix: the maximum window must be at least 1");
    }
    // Written as a negation so that a NaN energy is refused too.
    if (!(referenceEnergy > 0.0f)) {
        throw COMMON::QimInvalidParameterException(
            "BackgroundSpeakerFix::BackgroundSpeakerFix: the reference vector has no energy");
    }
    // With c = 1 and d = 100, frames is 20 and alpha 0.95.
    float frames = c * 2000.0f;
    frames = frames / static_cast<float>(d);
    const float inverse = 1.0f / frames;
    alpha = 1.0f - inverse;
}

bool BackgroundSpeakerFix::frameCompute(std::vector<float>& frame) {
    const float r = energyOf(frame) / referenceEnergy;
    // Pushed before averaging, so the current frame counts in its own gain.
    history.push(r);

    float sum = 0.0f;
    history.forNewest(window, [&sum](double v) { sum += static_cast<float>(v); });
    const float m = sum / static_cast<float>(window);

    // The added 1 keeps the divisor from reaching zero on silence.
    const float x = 10.0f * std::log10(level / (1.0f + m));
    // At x == low the gain is 1; testing that first also keeps equal low and
    // high thresholds from producing 0/0.
    float p = 0.0f;
    if (x > lowThreshold) {
        // With thresholds 0 and 10, floor -20 and x = 5, p is -1 and the gain 0.1.
        p = (x - lowThreshold) * floor / (highThreshold - lowThreshold) / 10.0f;
    }
    if (x < lowThreshold) {
        // x was computed from the old level, so this takes effect from the next frame.
        level = m * (1.0f - alpha) + level * alpha;
    }
    if (adaptive) {
        if (x > highThreshold) {
            if (window > minWindow && window > 1) {  // an empty window would average 0/0
                --window;
            }
        } else if (window < maxWindow) {
            ++window;
        }
    }
    const float gain = std::pow(10.0f, p);
    for (float& v : frame) {
        v *= gain;
    }
    return true;
}

}  // namespace TOLVA::DSP
