#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "support/SpectralReference.h"

// The deep-filter engine's output path and statistics energies for a network that
// always gives the same mask and coefficients, from the formulas in double precision
// (its own DFT, no engine block), for a stream at the working rate with one hop of
// `step` samples per frame.
namespace dfnet_test {

class DfReference {
public:
    // coefficients: dfOrder x numFreqs values, block t weighting the frame dfOrder - 1 - t back.
    DfReference(size_t step, size_t delay, size_t numFreqs, double mask, std::vector<std::complex<double>> coefficients)
        : step(step), delay(delay), numFreqs(numFreqs), order(coefficients.size() / numFreqs), mask(mask),
          coefficients(std::move(coefficients)), dft(2 * step), window(spectral_ref::vorbisWindow(2 * step)),
          input(step, 0.0), output(delay, 0.0), energyOutput(delay, 0.0),
          history((order - 1) * numFreqs, 0.0), energyHistory((order - 1) * numFreqs, 0.0) {}

    // One frame of `step` samples; returns the output frame. voiceEnergy and
    // noiseEnergy then hold the hop's statistics energies (when skipStats is false).
    std::vector<double> process(const std::vector<float>& frame, bool bypass, double level, bool skipStats) {
        const size_t n = 2 * step;
        for (float x : frame) input.push_back(std::min(32767.0, std::max(-32768.0, double(x))));
        const size_t at = input.size() - 2 * step;  // the hop's first sample
        std::vector<double> windowed(n);
        for (size_t i = 0; i < n; ++i) windowed[i] = input[at + i] * window[i];
        const spectral_ref::Spectrum x = dft.forward(windowed);
        std::vector<double> y, e;
        if (bypass) {
            y = dft.inverse(x);
            e = y;
        } else {
            const double blended = level < 99.99999237060547 ? mask * level / 100 + (100 - level) / 100 : mask;
            y = dft.inverse(filtered(x, blended, level, history));
            if (!skipStats) e = dft.inverse(filtered(x, mask, 100.0, energyHistory));
        }
        output.resize(output.size() + step, 0.0);
        const size_t region = output.size() - 2 * step;
        for (size_t i = 0; i < n; ++i) output[region + i] += y[i] * window[i];
        if (!skipStats) {
            energyOutput.resize(energyOutput.size() + step, 0.0);
            const size_t energyRegion = energyOutput.size() - 2 * step;
            for (size_t i = 0; i < n; ++i) energyOutput[energyRegion + i] += e[i] * window[i];
            // The hop's first `step` samples are complete: voice is the full-suppression
            // estimate, noise what it leaves of the input.
            std::vector<double> voice(energyOutput.begin() + long(energyRegion),
                                      energyOutput.begin() + long(energyRegion + step));
            std::vector<double> noise(step);
            for (size_t j = 0; j < step; ++j) noise[j] = input[at + j] - voice[j];
            voiceEnergy = spectral_ref::meanSquare16(voice);
            noiseEnergy = spectral_ref::meanSquare16(noise);
        }
        const std::vector<double> out(output.begin() + long(read), output.begin() + long(read + frame.size()));
        read += frame.size();
        return out;
    }

    double voiceEnergy = 0;
    double noiseEnergy = 0;

private:
    // The masked spectrum with its lowest bins deep-filtered over the last frames,
    // blended with the masked spectrum by the level.
    spectral_ref::Spectrum filtered(const spectral_ref::Spectrum& x, double gain, double level,
                                    std::vector<std::complex<double>>& past) {
        spectral_ref::Spectrum masked(x.size());
        for (size_t k = 0; k < x.size(); ++k) masked[k] = x[k] * gain;
        spectral_ref::Spectrum result = masked;
        for (size_t j = 0; j < numFreqs; ++j) {
            std::complex<double> acc = coefficients[(order - 1) * numFreqs + j] * masked[j];
            for (size_t t = 0; t + 1 < order; ++t) acc += coefficients[t * numFreqs + j] * past[t * numFreqs + j];
            result[j] = acc * (level / 100) + masked[j] * ((100 - level) / 100);
        }
        past.erase(past.begin(), past.begin() + long(numFreqs));
        past.insert(past.end(), masked.begin(), masked.begin() + long(numFreqs));
        return result;
    }

    size_t step, delay, numFreqs, order;
    double mask;
    std::vector<std::complex<double>> coefficients;
    spectral_ref::RealDft dft;
    std::vector<double> window;
    std::vector<double> input, output, energyOutput;
    std::vector<std::complex<double>> history, energyHistory;
    size_t read = 0;
};

// The coefficients of the masking fixture network: the current frame weighted by
// 0.6 + 0.2i, the previous one by 0.3 - 0.1i, on each of numFreqs bins.
inline std::vector<std::complex<double>> maskingFixtureCoefficients(size_t order, size_t numFreqs) {
    std::vector<std::complex<double>> c(order * numFreqs, 0.0);
    for (size_t j = 0; j < numFreqs; ++j) {
        c[(order - 1) * numFreqs + j] = {0.6f, 0.2f};
        c[(order - 2) * numFreqs + j] = {0.3f, -0.1f};
    }
    return c;
}
constexpr double kMaskingFixtureMask = 0.25;

using spectral_ref::statLevel;

}  // namespace dfnet_test
