#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"

namespace TOLVA::Audio::NoiseCancellation {

// Recent frame energies with a running sum, giving their mean in O(1) per frame.
// The sum is kept in double together with a bound on its rounding error. It is
// rebuilt from the stored values every nCalculateSum recordings, and also whenever
// the bound grows past a small fraction of the sum: after a loud stretch leaves the
// history, subtracting it cancels almost everything and the incremental result would
// otherwise be off by orders of magnitude, or negative.
class RescaledCoeffBuffer {
public:
    // Keeps a reference to params, which must outlive the buffer.
    explicit RescaledCoeffBuffer(const RescaledCoeffParams& params);

    // Throws QimInvalidParameterException for parameters the buffer cannot hold.
    static void validate(const RescaledCoeffParams& params);

    // energy must be finite and not negative.
    void push(float energy);
    // The mean of the values, within float rounding of the exact mean: never negative,
    // 0 only when every value is 0.
    float getMean() const;

    size_t size() const { return count; }
    // Oldest first (a copy; for inspection).
    std::deque<float> getValues() const;

private:
    void rebuildSum();
    size_t slot(size_t age) const;  // ring index of the age-th oldest value

    const RescaledCoeffParams& params;
    // A ring of maxBufferSize slots allocated at construction: the count values
    // starting at ring[oldest] (wrapping) are the history, oldest first, so a
    // recording is O(1) and never allocates.
    std::vector<float> ring;
    size_t oldest = 0;
    size_t count = 0;
    size_t sumCounter = 0;
    double sum = 0.0;
    double sumError = 0.0;  // bound on |sum - the exact sum of values|
};

}  // namespace TOLVA::Audio::NoiseCancellation
