#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::Audio::Manipulators {

// v becomes newSize zeros with the old values from position offset on; values that
// would land at or past newSize are dropped. A negative newSize throws
// std::length_error. The third argument is not read.
void calcRmAddNulls(std::vector<float>& v, size_t offset, size_t, int newSize);

// Raises positions [start, start + count) to the power p (count 0: to the end);
// p == 1 changes nothing, p == 0 sets them to 1. A range past the end is refused.
void calcRmPow(std::vector<float>& v, float p, size_t start, size_t count);

// x -> x^2 / (exp(-b (x - c) / c) + 1) + x / (exp(a (x - c) / c) + 1): a smooth
// switch from x (well below c) to x^2 (well above c), in double.
void calcRmSmoothModify(double a, double b, double c, std::vector<float>& v);

// current[i] = previous[i] (1 - alpha) + current[i] alpha; previous must be at
// least as long as current. The int argument is not read.
void calcRmSmooth(const std::vector<float>& previous, std::vector<float>& current, int, float alpha);

// Values below t become x^2 / t (as x * ((1/t) * x)); the others stay.
void applyRmThreshold(std::vector<float>& v, float t);

}  // namespace TOLVA::Audio::Manipulators
