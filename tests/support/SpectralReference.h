#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// Double-precision building blocks for reference models of the cleaners, written
// from the formulas and sharing no code with the engine: windows, a real DFT of any
// length, octave band grouping, the statistics level. Tests compare the engine's float results with
// references built from these.
namespace spectral_ref {

using Spectrum = std::vector<std::complex<double>>;

// sin(pi/2 * sin^2(pi i / n)): periodic.
inline std::vector<double> vorbisWindow(size_t n) {
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double s = std::sin(M_PI * static_cast<double>(i) / static_cast<double>(n));
        w[i] = std::sin(M_PI / 2.0 * s * s);
    }
    return w;
}

// 0.5 - 0.5 cos(2 pi i / (n - 1)): symmetric.
inline std::vector<double> hannWindow(size_t n) {
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    }
    return w;
}

// The DFT of real signals of length n (even), straight from the sum, with tables
// of the n roots of unity.
class RealDft {
public:
    explicit RealDft(size_t n) : n_(n), cos_(n), sin_(n) {
        for (size_t k = 0; k < n; ++k) {
            cos_[k] = std::cos(2.0 * M_PI * double(k) / double(n));
            sin_[k] = std::sin(2.0 * M_PI * double(k) / double(n));
        }
    }
    size_t size() const { return n_; }

    // n samples into the n/2 + 1 unscaled bins X[k] = sum x[t] e^(-2 pi i k t / n).
    // (Raw pointers in the loops keep unoptimised sanitizer builds quick.)
    template <typename T>
    Spectrum forward(const std::vector<T>& x) const {
        Spectrum out(n_ / 2 + 1);
        const T* xs = x.data();
        const double* cs = cos_.data();
        const double* ss = sin_.data();
        for (size_t k = 0; k < out.size(); ++k) {
            double re = 0.0, im = 0.0;
            for (size_t t = 0, r = 0; t < n_; ++t, r = r + k < n_ ? r + k : r + k - n_) {
                re += static_cast<double>(xs[t]) * cs[r];
                im -= static_cast<double>(xs[t]) * ss[r];
            }
            out[k] = {re, im};
        }
        return out;
    }

    // The real signal of a half spectrum, scaled by 1/n. The imaginary parts of bins
    // 0 and n/2 do not enter a real signal.
    std::vector<double> inverse(const Spectrum& bins) const {
        std::vector<double> out(n_);
        std::vector<double> re(bins.size()), im(bins.size());
        for (size_t k = 0; k < bins.size(); ++k) {
            re[k] = bins[k].real();
            im[k] = bins[k].imag();
        }
        const double* res = re.data();
        const double* ims = im.data();
        const double* cs = cos_.data();
        const double* ss = sin_.data();
        for (size_t t = 0; t < n_; ++t) {
            double acc = 0.0;
            for (size_t k = 1, r = t; k < n_ / 2; ++k, r = r + t < n_ ? r + t : r + t - n_) {
                acc += res[k] * cs[r] - ims[k] * ss[r];
            }
            out[t] = (res[0] + res[n_ / 2] * ((t % 2) ? -1.0 : 1.0) + 2.0 * acc) / static_cast<double>(n_);
        }
        return out;
    }

private:
    size_t n_;
    std::vector<double> cos_, sin_;  // of 2 pi k / n
};

// Octave grouping of a band of `bins` values with depth c: the lowest bins/2^c
// values stay one each; octave j (j = 1..c) above them is summed in runs of 2^j.
// group[b] is the feature index of band bin b.
class BandGroups {
public:
    BandGroups(size_t bins, size_t c) : group_(bins) {
        const size_t m = bins >> c;
        size_t feature = 0;
        for (size_t b = 0; b < m; ++b) group_[b] = feature++;
        for (size_t j = 1; j <= c; ++j) {
            const size_t width = size_t{1} << j;
            for (size_t b = m << (j - 1); b < (m << j); b += width, ++feature) {
                for (size_t i = 0; i < width; ++i) group_[b + i] = feature;
            }
        }
        features_ = feature;
    }
    size_t features() const { return features_; }

    std::vector<double> reduce(const std::vector<double>& band) const {
        std::vector<double> out(features_, 0.0);
        for (size_t b = 0; b < group_.size(); ++b) out[group_[b]] += band[b];
        return out;
    }
    // Each feature's value on every bin of its group.
    std::vector<double> enlarge(const std::vector<double>& gains) const {
        std::vector<double> out(group_.size());
        for (size_t b = 0; b < group_.size(); ++b) out[b] = gains[group_[b]];
        return out;
    }

private:
    std::vector<size_t> group_;
    size_t features_ = 0;
};

// Log band features of one analysis frame: the frame times the window, from its DFT
// the power of the bins [start, end) scaled by k^2, octave sums of depth c, and
// ln(x + eps) of each.
template <typename T>
std::vector<double> logBandFeatures(const std::vector<T>& frame, const std::vector<double>& window, size_t start,
                                    size_t end, size_t c, double eps, double k = 1.0) {
    const size_t n = frame.size();
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<double>(frame[i]) * window[i];
    const Spectrum bins = RealDft(n).forward(x);
    std::vector<double> power(end - start);
    for (size_t b = 0; b < power.size(); ++b) power[b] = std::norm(bins[start + b]) * k * k;
    std::vector<double> features = BandGroups(power.size(), c).reduce(power);
    for (double& v : features) v = std::log(v + eps);
    return features;
}

// A network input from a feature history: (h[i] - mu[i mod |mu|]) / sd[i mod |sd|].
inline std::vector<double> normalised(const std::vector<double>& history, const std::vector<float>& mu,
                                      const std::vector<float>& sd) {
    std::vector<double> out(history.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = (history[i] - mu[i % mu.size()]) / sd[i % sd.size()];
    return out;
}

// Mean of (x / 32768)^2.
template <typename T>
double meanSquare16(const std::vector<T>& x) {
    double acc = 0.0;
    for (T v : x) acc += (static_cast<double>(v) / 32768.0) * (static_cast<double>(v) / 32768.0);
    return acc / static_cast<double>(x.size());
}

// A frame's statistics level of a summed hop energy e:
// 15 log10(1 + e (10^(100/15) - 1) / 0.5), at most 100.
inline double statLevel(double e) {
    return std::min(100.0, 15.0 * std::log10((std::pow(10.0, 100.0 / 15.0) - 1.0) / 0.5 * e + 1.0));
}

}  // namespace spectral_ref
