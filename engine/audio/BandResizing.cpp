#include "audio/BandResizing.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "common/QimException.h"

namespace TOLVA::Audio::Manipulators {

void vectorSizeReducer(std::vector<float>& v, size_t k) {
    if (k == 0) {
        return;
    }
    const size_t n = v.size();
    // A shift by the full width would be undefined; nothing is kept then.
    const size_t kept = k + 1 >= std::numeric_limits<size_t>::digits ? 0 : (2 * n) >> (k + 1);
    size_t width = 2;
    size_t octaveStart = kept;
    size_t read = kept;
    size_t write = kept;
    // Every group spans at least two values, so writes stay behind reads.
    while (read < n) {
        if (read == 2 * octaveStart) {
            width *= 2;
            octaveStart = read;
        }
        const size_t groupEnd = std::min(n, read + width);
        float sum = 0.0f;
        for (size_t i = read; i < groupEnd; ++i) {
            sum += v[i];
        }
        v[write++] = sum;
        read = groupEnd;
    }
    v.resize(std::min(write, n));
}

void vectorSizeEnlarger(std::vector<float>& v, size_t k) {
    if (k == 0) {
        return;
    }
    const size_t m = v.size();
    if (k + 1 >= std::numeric_limits<size_t>::digits - 1 || m > (std::numeric_limits<size_t>::max() >> (k + 1))) {
        throw COMMON::QimOutOfRangeException("Manipulators::vectorSizeEnlarger: the enlarged size does not fit");
    }
    const size_t target = (m << (k + 1)) / (k + 2);
    if (target <= m) {
        v.resize(target);
        return;
    }
    v.resize(target, 0.0f);
    // Filled from the end: the highest octave gets the widest bands.
    auto width = static_cast<std::ptrdiff_t>(size_t{1} << k);
    auto octaveTop = static_cast<std::ptrdiff_t>(target);
    auto p = static_cast<std::ptrdiff_t>(target) - 1;
    auto j = static_cast<std::ptrdiff_t>(m) - 1;
    while (p > j && j >= 0) {
        if (octaveTop / 2 > p) {
            width /= 2;
            octaveTop /= 2;
            if (width <= 1) {
                break;  // bands of one bin need no expansion
            }
        }
        const float value = v[static_cast<size_t>(j)];
        for (std::ptrdiff_t q = std::max<std::ptrdiff_t>(p - width + 1, 0); q <= p; ++q) {
            v[static_cast<size_t>(q)] = value;
        }
        p -= width;
        --j;
    }
}

}  // namespace TOLVA::Audio::Manipulators
