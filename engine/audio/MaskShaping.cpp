/*
 * Reshapes vectors of gains in place: padding, powers, a soft switch to squares, blending with an
 * earlier vector and squaring below a threshold. The functions share no state, so the caller alone
 * decides their order. Those that take a range or a second vector check lengths before writing, so
 * a refused call leaves the data as it was.
 */
#include "audio/MaskShaping.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/QimException.h"

namespace TOLVA::Audio::Manipulators {

void calcRmAddNulls(std::vector<float>& v, size_t offset, size_t, int newSize) {
    if (newSize < 0) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    // Done in place so the per-frame path does not allocate once v has grown.
    const auto size = static_cast<size_t>(newSize);
    // Taken before v grows, while v.size() still counts the old values; testing offset first keeps
    // size - offset from wrapping. {1, 2, 3} with offset 2 and newSize 4 keeps 2 values and ends
    // as {0, 0, 1, 2}.
    const size_t kept = offset >= size ? 0 : std::min(v.size(), size - offset);
    if (size > v.size()) {
        v.resize(size, 0.0f);
    }
    // The ranges can overlap with the target higher up, so copying runs from the back; a forward
    // copy would overwrite values not yet read.
    if (offset != 0 && kept != 0) {
        std::copy_backward(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(kept),
                           v.begin() + static_cast<std::ptrdiff_t>(offset + kept));
    }
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(offset, size)), 0.0f);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(std::min(offset + kept, size)),
              v.begin() + static_cast<std::ptrdiff_t>(size), 0.0f);
    v.resize(size);
}

void calcRmPow(std::vector<float>& v, float p, size_t start, size_t count) {
    if (p == 1.0f) {
        return;
    }
    // Comparing count with the space left avoids start + count, which could wrap and pass.
    if (start > v.size() || count > v.size() - start) {
        throw COMMON::QimOutOfRangeException("Manipulators::calcRmPow: the range lies outside the vector");
    }
    const size_t end = count == 0 ? v.size() : start + count;
    for (size_t i = start; i < end; ++i) {
        v[i] = p == 0.0f ? 1.0f : std::pow(v[i], p);
    }
}

void calcRmSmoothModify(double a, double b, double c, std::vector<float>& v) {
    for (float& f : v) {
        const double x = f;
        const double d = x - c;
        // At x = c both exponentials are 1, giving the mean of x and x^2: 0.375 for c = 0.5.
        f = static_cast<float>(x * x / (std::exp(-b * d / c) + 1.0) + x / (std::exp(a * d / c) + 1.0));
    }
}

void calcRmSmooth(const std::vector<float>& previous, std::vector<float>& current, int, float alpha) {
    if (previous.size() < current.size()) {
        throw COMMON::QimOutOfRangeException("Manipulators::calcRmSmooth: the previous mask is shorter than the current");
    }
    const float keep = 1.0f - alpha;
    for (size_t i = 0; i < current.size(); ++i) {
        current[i] = previous[i] * keep + current[i] * alpha;
    }
}

void applyRmThreshold(std::vector<float>& v, float t) {
    const float inverse = 1.0f / t;
    for (float& x : v) {
        if (x < t) {
            // Continuous at t, where x^2 / t equals t; with t = 0.5, 0.25 drops to 0.125.
            x = x * (inverse * x);
        }
    }
}

}  // namespace TOLVA::Audio::Manipulators
