/*
 * Fills float buffers with analysis windows computed in double. The pointer forms pass length and
 * capacity through checkBuffer before a shared loop runs, while the vector forms take the length
 * from the vector itself and skip that check. Hanning and Hamming share cosineWindow and differ
 * only in its two coefficients.
 */
#include "dsp/WindowFunctions.h"

#include <cmath>
#include <string>

#include "common/QimException.h"

namespace TOLVA::DSP {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Runs before the first write, so a refused call leaves the buffer untouched. A null buffer passes
// when n is 0.
void checkBuffer(const char* name, std::size_t n, const float* out, std::size_t capacity) {
    if (n > capacity) {
        throw COMMON::QimOutOfRangeException(std::string("WindowFunctions::") + name +
                                             ": window length exceeds the buffer capacity");
    }
    if (n > 0 && out == nullptr) {
        throw COMMON::QimInvalidParameterException(std::string("WindowFunctions::") + name + ": output is null");
    }
}

void cosineWindow(std::size_t n, float* out, double a, double b) {
    // Dividing by n - 1 puts the last sample on the full turn, so both ends match: n = 5 with a =
    // b = 0.5 gives 0, 0.5, 1, 0.5, 0.
    const double step = kTwoPi / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(a - b * std::cos(static_cast<double>(i) * step));
    }
}

void vorbis(std::size_t n, float* out) {
    const double step = kPi / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::sin(static_cast<double>(i) * step);
        // For even n, the squares of two values n / 2 apart sum to 1: n = 4 gives 0, 0.707, 1,
        // 0.707.
        out[i] = static_cast<float>(std::sin(s * s * kHalfPi));
    }
}

void triangular(std::size_t n, float* out) {
    const std::size_t half = n / 2;
    const double dn = static_cast<double>(n);
    for (std::size_t i = 0; i < half; ++i) {
        out[i] = static_cast<float>(2.0 * static_cast<double>(i) / dn);
    }
    for (std::size_t j = 0; j < half; ++j) {
        const float q = static_cast<float>(2.0 * static_cast<double>(j) / dn);
        out[half + j] = 1.0f - q;
    }
    // The two halves leave the last element of an odd window unwritten: n = 5 gives 0, 0.4, 1, 0.6
    // and then this 0.
    if (n % 2 == 1) {
        out[n - 1] = 0.0f;
    }
}

}  // namespace

void WindowFunctions::generateHanningWindowVector(std::size_t n, float* out, std::size_t capacity) {
    checkBuffer("generateHanningWindowVector", n, out, capacity);
    cosineWindow(n, out, 0.5, 0.5);
}

void WindowFunctions::generateHanningWindowVector(std::vector<float>& v) {
    cosineWindow(v.size(), v.data(), 0.5, 0.5);
}

void WindowFunctions::generateHammingWindowVector(std::size_t n, float* out, std::size_t capacity) {
    checkBuffer("generateHammingWindowVector", n, out, capacity);
    cosineWindow(n, out, 0.54, 0.46);
}

void WindowFunctions::generateHammingWindowVector(std::vector<float>& v) {
    cosineWindow(v.size(), v.data(), 0.54, 0.46);
}

void WindowFunctions::generateVorbisWindowVector(std::size_t n, float* out, std::size_t capacity) {
    checkBuffer("generateVorbisWindowVector", n, out, capacity);
    vorbis(n, out);
}

void WindowFunctions::generateVorbisWindowVector(std::vector<float>& v) { vorbis(v.size(), v.data()); }

void WindowFunctions::generateTriangularWindowVector(std::size_t n, float* out, std::size_t capacity) {
    checkBuffer("generateTriangularWindowVector", n, out, capacity);
    triangular(n, out);
}

void WindowFunctions::generateTriangularWindowVector(std::vector<float>& v) { triangular(v.size(), v.data()); }

}  // namespace TOLVA::DSP
