#pragma once

#include <cmath>
#include <cstdint>

namespace TOLVA::DSP {

// Float sample to 16-bit by truncation toward zero. Values outside the 16-bit range
// saturate and NaN becomes 0: converting either directly is undefined behaviour, and
// inside the range the result is the plain truncation.
inline int16_t truncateToInt16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    if (sample <= -32768.0F) {
        return INT16_MIN;
    }
    if (sample >= 32767.0F) {
        return INT16_MAX;
    }
    return static_cast<int16_t>(sample);
}

}  // namespace TOLVA::DSP
