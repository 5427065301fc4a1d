/*
 * Fits a block of samples to a destination of another length by linear interpolation, or copies it
 * when the lengths match. Both sample types share the templates, and the store overloads do the
 * only type-specific work, turning the float result back into a sample.
 */
#include "lib/session/Resample.h"

#include <algorithm>
#include <cmath>

namespace plugin {
namespace {

float store(float v, float*) { return v; }

int16_t store(float v, int16_t*) {
    // The clamp comes before the cast because converting a float outside the int16 range is
    // undefined.
    const float r = std::round(v);  // halfway cases away from zero
    return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

template <typename T>
void interpolate(std::span<const T> source, std::span<T> destination) {
    const std::size_t n = source.size();
    const std::size_t m = destination.size();
    if (n == 0 || m == 0) {
        return;
    }
    // With source {0, 100} and four outputs the ratio is 0.5, the positions are 0, 0.5, 1 and 1.5,
    // and the results are 0, 50, 100 and 100.
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    for (std::size_t i = 0; i < m; ++i) {
        const float pos = static_cast<float>(i) * ratio;
        // Single-precision rounding can lift a late position to n, so the index is held at the
        // last sample.
        const std::size_t k = std::min(static_cast<std::size_t>(pos), n - 1);
        const float frac = pos - static_cast<float>(k);
        const float a = static_cast<float>(source[k]);
        const float b = static_cast<float>(k + 1 < n ? source[k + 1] : source[n - 1]);
        destination[i] = store((b - a) * frac + a, static_cast<T*>(nullptr));
    }
}

template <typename T>
void pass(std::span<const T> source, std::span<T> destination) {
    if (source.size() == destination.size()) {
        std::copy(source.begin(), source.end(), destination.begin());
    } else {
        interpolate(source, destination);
    }
}

}  // namespace

void resample_linear(std::span<const int16_t> source, std::span<int16_t> destination) {
    interpolate(source, destination);
}
void resample_linear(std::span<const float> source, std::span<float> destination) { interpolate(source, destination); }

void pass_through(std::span<const int16_t> source, std::span<int16_t> destination) { pass(source, destination); }
void pass_through(std::span<const float> source, std::span<float> destination) { pass(source, destination); }

}  // namespace plugin
