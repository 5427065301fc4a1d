/*
 * Derives the network's inputs from one frame in two steps. computeRescaledCoeff offers the
 * frame's energy to a history and turns the mean into a gain; calcFeatures windows the frame,
 * transforms it and applies that gain to the features. The history and the last gain carry over
 * between calls, so process expects frames in stream order. The spectrum is handed on without the
 * gain, so synthesis works at the input's level.
 */
#include "audio/frame_processors/nc/deep-filter-net/DfPreprocessor.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/QimException.h"
#include "dsp/WindowFunctions.h"

namespace TOLVA::Audio::NoiseCancellation {

using COMMON::QimInvalidParameterException;

namespace {

// Checked before the transform is planned: a broken container must not size it.
const DfPreprocessorParams& validated(const DfPreprocessorParams& p) {
    DfPreprocessor::validate(p);
    return p;
}

}  // namespace

void DfPreprocessor::validate(const DfPreprocessorParams& p) {
    if (p.frameLength == 0 || p.frameLength > kDfMaxFrameLength) {
        throw QimInvalidParameterException("DfPreprocessor::DfPreprocessor: frameLength should be >= 1 and <= " +
                                           std::to_string(kDfMaxFrameLength) + ".");
    }
    // complexFeatures gets two values per bin, and the loop that fills it stops at the last bin:
    // with 960 samples, an ndDf above 481 would leave a tail that no frame writes.
    if (p.ndDf > p.frameLength / 2 + 1) {
        throw QimInvalidParameterException("DfPreprocessor::DfPreprocessor: ndDf should be <= than frameLength / 2 + 1.");
    }
    RescaledCoeffBuffer::validate(p);
}

DfPreprocessor::DfPreprocessor(const DfPreprocessorParams& p)
    : params(validated(p)),
      blas(BLAS::TolvaBlas::create()),
      fft(params.frameLength) {
    // Built on the member and not on p, since the buffer goes on referring to these parameters
    // after construction.
    rescaledCoeffBuffer = std::make_unique<RescaledCoeffBuffer>(params);
    // With an empty initial history the first mean is 1 and the first coefficient 1.
    rescaledCoeffBuffer->push(1.0f);
    lastCoefficient = 1.0f / std::sqrt(rescaledCoeffBuffer->getMean());
    window.resize(params.frameLength);
    DSP::WindowFunctions().generateVorbisWindowVector(window);
}

const DfFeatures& DfPreprocessor::process(const std::vector<float>& frame) {
    const float coefficient = computeRescaledCoeff(frame);
    return calcFeatures(frame, coefficient);
}

// The energy is the mean square relative to trainVolume squared. With trainVolume 1000 and every
// sample at 500 it is 0.25, and a history whose mean is 0.25 gives a coefficient of 2, which lifts
// the frame to the training level.
float DfPreprocessor::computeRescaledCoeff(const std::vector<float>& frame) {
    float s = 0.0f;
    for (float x : frame) {
        s += x * x;
    }
    const double volume = static_cast<double>(params.trainVolume);
    float energy = static_cast<float>(static_cast<double>(s) / (volume * volume));
    energy = energy / static_cast<float>(frame.size());
    // An empty frame gives NaN, which the comparison keeps out of the history; so is
    // an energy beyond the float range (a tiny trainVolume), which would stay in the
    // mean as infinity and leave it as NaN.
    if (energy >= params.energyThreshold && energy <= std::numeric_limits<float>::max()) {
        rescaledCoeffBuffer->push(energy);
    }
    // A history of zeros has no level to normalise to (the coefficient would be
    // infinite): the last coefficient stays.
    const float mean = rescaledCoeffBuffer->getMean();
    if (mean > 0.0f) {
        lastCoefficient = 1.0f / std::sqrt(mean);
    }
    return lastCoefficient;
}

const DfFeatures& DfPreprocessor::calcFeatures(const std::vector<float>& frame, float coefficient) {
    if (frame.size() != params.frameLength) {
        throw QimInvalidParameterException("DfPreprocessor::calcFeatures: input.size() should be equal to frameLength.");
    }
    blas->vectorMultVector(frame, window, windowed);

    fft.computeForward(windowed, features.spectrum);
    const size_t bins = features.spectrum.size();

    constexpr double kEpsilon = static_cast<double>(1e-9f);
    features.logFeatures.resize(bins);
    features.complexFeatures.resize(2 * params.ndDf);
    for (size_t k = 0; k < bins; ++k) {
        const std::complex<float> scaled(features.spectrum[k].real() * coefficient,
                                         features.spectrum[k].imag() * coefficient);
        const double m = static_cast<double>(std::abs(scaled));
        // Natural logarithm, so a magnitude of 10 gives about 46 and not 20. The epsilon keeps a
        // zero bin finite, at about -207.
        features.logFeatures[k] = static_cast<float>(10.0 * std::log(m * m + kEpsilon));
        if (k < params.ndDf) {
            features.complexFeatures[2 * k] = scaled.real();
            features.complexFeatures[2 * k + 1] = scaled.imag();
        }
    }
    return features;
}

namespace DFPreprocessorUtils {

BLAS::Tensor normalize(const BLAS::Tensor& x, const BLAS::Tensor& meanOfSquares, const BLAS::Tensor& mean) {
    const auto blas = BLAS::TolvaBlas::create();
    const size_t n = mean.size();
    std::vector<float> squaredMean(n);
    blas->vectorSquare(mean.data().data(), n, squaredMean.data(), squaredMean.size());
    std::vector<float> deviation(meanOfSquares.size());
    blas->vectorMinusVector(meanOfSquares.data().data(), meanOfSquares.size(), squaredMean.data(), n,
                            deviation.data(), deviation.size());
    // The difference is the variance, which must not be negative or the root is NaN. The small
    // term keeps a variance of 0 from causing a division by zero. For meanOfSquares 5, mean 2 and
    // x 4 the deviation is about 1 and the result about 2.
    for (float& d : deviation) {
        d = std::sqrt(d) + 1e-7f;
    }
    std::vector<float> centered(x.size());
    blas->vectorMinusVector(x.data().data(), x.size(), mean.data().data(), n, centered.data(), centered.size());
    BLAS::Tensor out(x.getShape());
    blas->vectorDivVector(centered.data(), centered.size(), deviation.data(), deviation.size(), out.data().data(),
                          out.size());
    return out;
}

}  // namespace DFPreprocessorUtils

}  // namespace TOLVA::Audio::NoiseCancellation
