#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/DftConfig.h"

namespace TOLVA::DSP {

class Dfti;

// One-dimensional real FFT of fixed length N. The FFTW plans are made when the
// object is built and destroyed with it; the transforms are const and may be
// called from several threads at once.
class Fft {
public:
    explicit Fft(std::size_t n);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    // Hands the scale and placement settings to the back end (FFTW scales the
    // backward transform itself, so nothing changes).
    void setParams(const DftConfig& config);

    // in: exactly N samples; out is resized to N/2 + 1 bins (unscaled spectrum).
    void computeForward(const std::vector<float>& in, std::vector<std::complex<float>>& out) const;
    // in: N/2 + 1 bins; out is resized to N samples (the inverse, divided by N).
    void computeBackward(const std::vector<std::complex<float>>& in, std::vector<float>& out) const;

    std::size_t size() const { return N; }

private:
    std::unique_ptr<Dfti> dfti;
    std::size_t N;
};

}  // namespace TOLVA::DSP
