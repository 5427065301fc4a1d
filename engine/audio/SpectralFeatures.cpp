/*
 * Turns spectra into network-style features: bin powers, their logarithms, and values normalised
 * by mean and spread. The power functions and the window normalisation write to a separate output
 * that they size themselves, while the logarithm and the other two normalisations work in place.
 * Nothing is kept between calls, so the statistics must come from the caller each time.
 */
#include "audio/SpectralFeatures.h"

#include <cmath>

#include "common/QimException.h"
#include "containers/CyclicBlockData.h"

namespace TOLVA::Audio::Manipulators {

void calcRescaleAbsAndFiltr(const std::vector<std::complex<float>>& spectrum, std::vector<float>& out, float scale,
                            size_t from, size_t to) {
    // With from <= to, bounding to bounds both; from == to is accepted and leaves out empty.
    if (from > to || to > spectrum.size()) {
        throw COMMON::QimOutOfRangeException(
            "Manipulators::calcRescaleAbsAndFiltr: the bin range lies outside the spectrum");
    }
    out.clear();
    for (size_t k = from; k < to; ++k) {
        // Scaling comes before squaring, so the power changes by scale^2: 3 + 4i with scale 0.5
        // gives 2.5^2 = 6.25. Bin from lands at out[0].
        const float m = std::abs(spectrum[k]) * scale;
        out.push_back(m * m);
    }
}

void calcAbsSquare(const std::vector<std::complex<float>>& spectrum, std::vector<float>& out) {
    out.resize(spectrum.size());
    for (size_t i = 0; i < spectrum.size(); ++i) {
        const float re = spectrum[i].real();
        const float im = spectrum[i].imag();
        out[i] = im * im + re * re;
    }
}

void calcLogPlusConst(std::vector<float>& v, float c) {
    for (float& x : v) {
        // c is added inside the logarithm, so with a positive c a silent bin gives ln(c) instead
        // of -infinity.
        x = std::log(c + x);
    }
}

void calcMinusMuDivSd(std::vector<float>& out, const Containers::CyclicBlockData& block, const std::vector<float>& mu,
                      const std::vector<float>& sd) {
    if (mu.empty() || sd.empty()) {
        throw COMMON::QimInvalidParameterException("Manipulators::calcMinusMuDivSd: empty mean or deviation vector");
    }
    const size_t n = block.end - block.start;
    out.resize(n);
    const float* window = block.values.data() + block.start;
    for (size_t i = 0; i < n; ++i) {
        // The two indices wrap independently, so one deviation can serve many means. With 40
        // means, window entry 45 uses mu[5]. No eps is added to sd here.
        out[i] = (window[i] - mu[i % mu.size()]) / sd[i % sd.size()];
    }
}

void calcMinusMuDivSd(std::vector<float>& v, const std::vector<float>& mu, const std::vector<float>& sd, float eps) {
    if (v.size() < mu.size() || sd.size() < mu.size()) {
        throw COMMON::QimOutOfRangeException("Manipulators::calcMinusMuDivSd: vectors shorter than the mean vector");
    }
    // The mean vector sets the length and nothing repeats: later entries of v stay unnormalised,
    // and an empty mu changes nothing.
    for (size_t i = 0; i < mu.size(); ++i) {
        v[i] = (v[i] - mu[i]) / (sd[i] + eps);
    }
}

void calcMinusMUDivSqrtSD(std::vector<float>& v, const std::vector<float>& mu, const std::vector<float>& var,
                          float eps) {
    if (v.size() < mu.size() || var.size() < mu.size()) {
        throw COMMON::QimOutOfRangeException(
            "Manipulators::calcMinusMUDivSqrtSD: vectors shorter than the mean vector");
    }
    for (size_t i = 0; i < mu.size(); ++i) {
        // Takes variances, not deviations, and adds eps under the root, so a variance of 0 divides
        // by sqrt(eps).
        v[i] = (v[i] - mu[i]) / std::sqrt(var[i] + eps);
    }
}

}  // namespace TOLVA::Audio::Manipulators
