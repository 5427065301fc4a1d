#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"
#include "audio/frame_processors/nc/deep-filter-net/RescaledCoeffBuffer.h"
#include "blas/Tensor.h"
#include "blas/TolvaBlas.h"
#include "dsp/Fft.h"

namespace TOLVA::Audio::NoiseCancellation {

// The network's inputs for one analysis frame, plus the frame's spectrum.
struct DfFeatures {
    std::vector<float> complexFeatures;             // Re 0, Im 0, Re 1, ... of the lowest ndDf scaled bins
    std::vector<float> logFeatures;                 // log power of every scaled bin
    std::vector<std::complex<float>> spectrum;      // unscaled FFT of the windowed frame
};

// Turns one working-rate analysis frame into the deep-filter network's features. The
// spectrum is first normalised by 1 / sqrt(mean recent frame energy).
class DfPreprocessor {
public:
    explicit DfPreprocessor(const DfPreprocessorParams& params);
    // Throws QimInvalidParameterException for parameters the stages cannot run with;
    // the constructor checks them before sizing anything.
    static void validate(const DfPreprocessorParams& params);
    // The energy history refers to this object's parameters.
    DfPreprocessor(const DfPreprocessor&) = delete;
    DfPreprocessor& operator=(const DfPreprocessor&) = delete;

    // calcFeatures with computeRescaledCoeff of the frame: the frame's own energy
    // counts in the mean that scales it.
    const DfFeatures& process(const std::vector<float>& frame);
    float computeRescaledCoeff(const std::vector<float>& frame);
    // The features of one frame scaled by `coefficient`. The result stays valid until
    // the next call of this or process.
    const DfFeatures& calcFeatures(const std::vector<float>& frame, float coefficient);

    const RescaledCoeffBuffer& getRescaledCoeffBuffer() const { return *rescaledCoeffBuffer; }

private:
    DfPreprocessorParams params;
    std::shared_ptr<BLAS::TolvaBlas> blas;
    DSP::Fft fft;
    std::vector<float> window;
    std::unique_ptr<RescaledCoeffBuffer> rescaledCoeffBuffer;
    // 1 / sqrt of the history's mean; kept while the history holds only zeros.
    float lastCoefficient = 1.0f;
    // Per-hop storage, reused.
    DfFeatures features;
    std::vector<float> windowed;
};

namespace DFPreprocessorUtils {

// Element by element (x - mean) / (sqrt(meanOfSquares - mean^2) + 1e-7).
BLAS::Tensor normalize(const BLAS::Tensor& x, const BLAS::Tensor& meanOfSquares, const BLAS::Tensor& mean);

}  // namespace DFPreprocessorUtils

}  // namespace TOLVA::Audio::NoiseCancellation
