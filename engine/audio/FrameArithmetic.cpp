/*
 * Works out frame lengths and overlap-add delays in samples, and words the reason when a delay is
 * too short. The delay for a pair of frame durations comes from a table in milliseconds, while the
 * minimum follows from frame and hop lengths in samples. Fractions of a sample are dropped.
 */
#include "audio/FrameArithmetic.h"

#include <cmath>
#include <cstdint>
#include <numeric>

#include "common/QimException.h"

namespace TOLVA::Audio::Manipulators {

namespace {

struct DelayRow {
    size_t modelMs;
    // Columns must keep the order of kInputMs, since delayMs uses one index for both.
    size_t delayMs[6];  // for input frames of 10, 15, 20, 30, 32, 40 ms
};

constexpr size_t kInputMs[6] = {10, 15, 20, 30, 32, 40};
constexpr DelayRow kDelays[] = {
    {20, {10, 15, 10, 10, 18, 10}},
    {30, {25, 15, 25, 15, 29, 25}},
    {32, {31, 28, 28, 30, 16, 28}},
};

size_t delayMs(size_t inputMs, size_t modelMs) {
    for (const DelayRow& row : kDelays) {
        if (row.modelMs != modelMs) {
            continue;
        }
        for (size_t i = 0; i < 6; ++i) {
            if (kInputMs[i] == inputMs) {
                return row.delayMs[i];
            }
        }
    }
    return 0;
}

}  // namespace

size_t getSampleCount(size_t ms, size_t rate) {
    const uint64_t product = static_cast<uint64_t>(ms) * static_cast<uint64_t>(rate);
    return static_cast<size_t>(static_cast<double>(product) / 1000.0);
}

size_t calcDelay(size_t inputMs, size_t modelMs, size_t rate) {
    // A 32 ms model on 10 ms frames at 44100 Hz gives 31 * 44100 / 1000, cut to 1367.
    return static_cast<size_t>(static_cast<uint64_t>(delayMs(inputMs, modelMs)) * static_cast<uint64_t>(rate) /
                               1000u);
}

size_t minimumCompleteDelay(size_t samplesPerFrame, size_t step) {
    // Reads shift against the hops in multiples of the gcd, so the worst offset is step - gcd
    // beyond one full step: frames of 480 with a step of 768 need 1536 - 96 = 1440.
    return 2 * step - std::gcd(samplesPerFrame, step);
}

size_t minimumAcceptedDelay(size_t samplesPerFrame, size_t step, size_t frameLength) {
    const size_t required = minimumCompleteDelay(samplesPerFrame, step);
    // The Vorbis window of the analysis and the synthesis, as WindowFunctions makes it.
    constexpr double kPi = 3.141592653589793;
    constexpr double kBound = 1.0 / 1024.0;  // 2^-10, -60 dB
    size_t slack = 0;
    // Stopping at required keeps the final subtraction from wrapping. With frames of 882, a step
    // of 1411 and a frameLength of 2822, required is 2821, slack reaches 128 and the result is
    // 2693.
    while (slack < frameLength / 2 && slack < required) {
        const double s = std::sin(static_cast<double>(slack) * kPi / static_cast<double>(frameLength));
        const double w = static_cast<double>(static_cast<float>(std::sin(s * s * kPi / 2.0)));
        if (w * w > kBound) {
            break;
        }
        ++slack;
    }
    return required - slack;
}

std::string shortDelayReason(size_t modelMs, size_t streamMs, size_t delay, size_t required) {
    return "a " + std::to_string(modelMs) + " ms model frame on " + std::to_string(streamMs) +
           " ms stream frames has a delay of " + std::to_string(delay) + " samples, fewer than the " +
           std::to_string(required) + " that complete its output.";
}

std::string incompleteOutputReason(size_t modelMs, size_t streamMs, size_t delay, size_t required) {
    std::string reason = shortDelayReason(modelMs, streamMs, delay, required);
    // Inserts before the closing full stop, so shortDelayReason must keep ending in one.
    reason.insert(reason.size() - 1, " to within -60 dB");
    return reason;
}

SamplingRate intToSampleRate(int rate) {
    if (!isSupportedSamplingRate(rate)) {
        throw COMMON::QimRuntimeErrorException("Manipulators::intToSampleRate(): Unsupported sample rate.");
    }
    return static_cast<SamplingRate>(rate);
}

}  // namespace TOLVA::Audio::Manipulators
