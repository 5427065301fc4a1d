#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"

namespace TOLVA::Audio::NoiseCancellation {

// Recent frame energies with a running sum, giving their mean in O(1) per frame.
// The sum is rebuilt from the stored values every nCalculateSum recordings so that
// rounding drift of the incremental updates stays bounded.
class RescaledCoeffBuffer {
public:
    // Keeps a reference to params, which must outlive the buffer.
    explicit RescaledCoeffBuffer(const RescaledCoeffParams& params);

    // Throws QimInvalidParameterException for parameters the buffer cannot hold.
    static void validate(const RescaledCoeffParams& params);

    void push(float energy);
    float getMean() const;

    size_t size() const { return values.size(); }
    // Oldest first (a copy; for inspection).
    std::deque<float> getValues() const { return {values.begin(), values.end()}; }

private:
    const RescaledCoeffParams& params;
    // Oldest first; room for maxBufferSize values is reserved at construction, so a
    // recording never allocates.
    std::vector<float> values;
    size_t sumCounter = 0;
    float sum = 0.0f;
};

}  // namespace TOLVA::Audio::NoiseCancellation
