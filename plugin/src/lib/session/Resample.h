#pragma once

#include <cstdint>
#include <span>

namespace plugin {

// Linear interpolation of n source samples onto m destination samples (n, m > 0),
// in single precision: position i * (n / m), the last sample held at the end.
// 16-bit results are rounded half away from zero and clamped.
void resample_linear(std::span<const int16_t> source, std::span<int16_t> destination);
void resample_linear(std::span<const float> source, std::span<float> destination);

// One frame passed through unfiltered: copied when the lengths agree, interpolated
// when both are non-zero, otherwise the destination is left unwritten.
void pass_through(std::span<const int16_t> source, std::span<int16_t> destination);
void pass_through(std::span<const float> source, std::span<float> destination);

}  // namespace plugin
