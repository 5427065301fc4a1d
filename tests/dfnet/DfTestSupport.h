#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/Assert.h"
#include "support/SpectralReference.h"

namespace dfnet_test {

// The message of the expected exception; fails the test for any other outcome.
template <typename E>
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// The assertion record of a broken invariant; fails the test when none is raised.
inline TOLVA::COMMON::AssertInfo assertionOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TOLVA::COMMON::QimAssertException& e) {
        return e.getInfo();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no assertion";
    return {};
}

inline std::vector<float> randomSignal(size_t n, float amplitude, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

inline std::vector<std::complex<float>> randomSpectrum(size_t n, float amplitude, unsigned seed) {
    const auto parts = randomSignal(2 * n, amplitude, seed);
    std::vector<std::complex<float>> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = {parts[2 * i], parts[2 * i + 1]};
    return v;
}

using spectral_ref::vorbisWindow;

// Naive real DFT in double: n samples into n/2 + 1 unscaled bins.
inline std::vector<std::complex<double>> naiveForward(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k) {
        std::complex<double> acc = 0.0;
        for (size_t t = 0; t < n; ++t) {
            acc += x[t] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * t % n) / static_cast<double>(n));
        }
        out[k] = acc;
    }
    return out;
}

// Naive inverse of a real signal's half spectrum in double, scaled by 1/n (n even).
inline std::vector<double> naiveBackward(const std::vector<std::complex<float>>& bins, size_t n) {
    std::vector<double> out(n);
    for (size_t t = 0; t < n; ++t) {
        double acc = 0.0;
        for (size_t k = 0; k <= n / 2; ++k) {
            const std::complex<double> b(bins[k].real(), bins[k].imag());
            const double weight = (k == 0 || k == n / 2) ? 1.0 : 2.0;
            const std::complex<double> rot =
                std::polar(1.0, 2.0 * M_PI * static_cast<double>(k * t % n) / static_cast<double>(n));
            // The imaginary parts of bins 0 and n/2 do not enter a real signal.
            acc += weight * ((k == 0 || k == n / 2) ? b.real() * rot.real() : (b * rot).real());
        }
        out[t] = acc / static_cast<double>(n);
    }
    return out;
}

}  // namespace dfnet_test
