/*
 * Combines a frame's spectrum with the network's mask and filter coefficients, returns to the time
 * domain and windows the result for overlap-add. process softens the mask by the suppression
 * level, runs applyDfOperation on the output history and, when statistics are wanted, again at
 * level 100 on a second history. Each run depends on earlier frames, so frames must arrive in
 * stream order. A bypassed frame skips the filter and leaves both histories as they were.
 */
#include "audio/frame_processors/nc/deep-filter-net/DfPostprocessor.h"

#include <algorithm>
#include <string>

#include "audio/SuppressionLevel.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "dsp/WindowFunctions.h"

namespace TOLVA::Audio::NoiseCancellation {

using COMMON::QimInvalidParameterException;

namespace {

constexpr const char* kFile = "tolva_nc_df_postprocessor";
using Audio::Manipulators::kFullSuppression;

// Checked before anything is sized from the parameters.
const DfPostprocessorParams& checked(const DfPostprocessorParams& p) {
    DfPostprocessor::validate(p);
    return p;
}

}  // namespace

// The filter and the history update must stay inside the spectrum and the history.
void DfPostprocessor::validate(const DfPostprocessorParams& p) {
    if (p.frameLength == 0 || p.frameLength > kDfMaxFrameLength) {
        throw QimInvalidParameterException("DfPostprocessor::DfPostprocessor: frameLength should be >= 1 and <= " +
                                           std::to_string(kDfMaxFrameLength) + ".");
    }
    if (p.numFreqs > p.frameLength / 2 + 1) {
        throw QimInvalidParameterException("DfPostprocessor::DfPostprocessor: numFreqs should be <= than frameLength / 2 + 1.");
    }
    // At least 2 taps means at least one past frame in the history. This test has to precede the
    // next one, where a dfOrder of 0 would wrap dfOrder - 1 round to the largest size_t.
    if (p.numFreqs > 0 && (p.dfOrder < 2 || p.dfOrder > kDfMaxOrder)) {
        throw QimInvalidParameterException("DfPostprocessor::DfPostprocessor: dfOrder should be >= 2 and <= " +
                                           std::to_string(kDfMaxOrder) + " when numFreqs > 0.");
    }
    if (p.numFreqs > 0 && (p.dfOrder - 1) * p.numFreqs > kDfMaxFilterHistory) {
        throw QimInvalidParameterException("DfPostprocessor::DfPostprocessor: (dfOrder - 1) x numFreqs should be <= " +
                                           std::to_string(kDfMaxFilterHistory) + ".");
    }
}

// params is the first member declared and so the first initialised: a refused value throws before
// the FFT is built, and the later members read the checked copy.
DfPostprocessor::DfPostprocessor(const DfPostprocessorParams& p)
    : params(checked(p)), blas(BLAS::TolvaBlas::create()), fft(params.frameLength), _specSize(params.frameLength / 2 + 1) {
    window.resize(params.frameLength);
    DSP::WindowFunctions().generateVorbisWindowVector(window);
    // With numFreqs 0 the histories stay empty whatever dfOrder is.
    const size_t historySize = params.numFreqs == 0 ? 0 : (params.dfOrder - 1) * params.numFreqs;
    dfHistory.assign(historySize, std::complex<float>(0.0f, 0.0f));
    energyCalcDfHistory.assign(historySize, std::complex<float>(0.0f, 0.0f));
}

void DfPostprocessor::validateApplyDfOperationInputs(const std::vector<std::complex<float>>& fftCoeffs,
                                                     const std::vector<float>& mask,
                                                     const std::vector<std::complex<float>>& dfCoefs) const {
    if (fftCoeffs.size() != _specSize) {
        throw QimInvalidParameterException("DfPostprocessor::applyDfOperation: fftCoeffs.size() != _specSize");
    }
    if (fftCoeffs.size() != mask.size()) {
        throw QimInvalidParameterException("DfPostprocessor::applyDfOperation: fftCoeffs.size() != mask.size().");
    }
    if (dfCoefs.size() != params.dfOrder * params.numFreqs) {
        throw QimInvalidParameterException("DfPostprocessor::applyDfOperation: _params.dfOrder * _params.numFreqs.");
    }
}

void DfPostprocessor::applyDfOperation(const std::vector<std::complex<float>>& fftCoeffs,
                                       const std::vector<float>& mask, const std::vector<std::complex<float>>& dfCoefs,
                                       float suppressionLevel, std::vector<std::complex<float>>& history,
                                       std::vector<std::complex<float>>& result) {
    validateApplyDfOperationInputs(fftCoeffs, mask, dfCoefs);
    // Checked before history is touched, so a refused call leaves it unchanged. The size makes
    // taps exactly as long as dfCoefs: (dfOrder - 1) x numFreqs past values plus numFreqs current
    // ones.
    if (history.size() != (params.numFreqs == 0 ? 0 : (params.dfOrder - 1) * params.numFreqs)) {
        throw QimInvalidParameterException(
            "DfPostprocessor::applyDfOperation: history.size() != (_params.dfOrder - 1) * _params.numFreqs.");
    }
    const size_t numFreqs = params.numFreqs;

    masked.resize(fftCoeffs.size());
    for (size_t k = 0; k < fftCoeffs.size(); ++k) {
        masked[k] = std::complex<float>(fftCoeffs[k].real() * mask[k], fftCoeffs[k].imag() * mask[k]);
    }

    // The filter's input: the past frames' lowest bins, oldest first, then the current frame's.
    taps.assign(history.begin(), history.end());
    taps.insert(taps.end(), masked.begin(), masked.begin() + static_cast<std::ptrdiff_t>(numFreqs));

    // The history drops its oldest frame and takes the current one, in place.
    if (!history.empty()) {
        // taps already holds its copy, so the shift loses nothing. The ranges may overlap, which
        // std::copy allows because the destination starts before the source. With numFreqs 2 and
        // dfOrder 3, a0 a1 b0 b1 becomes b0 b1 c0 c1, c being the current frame.
        std::copy(history.begin() + static_cast<std::ptrdiff_t>(numFreqs), history.end(), history.begin());
        std::copy(masked.begin(), masked.begin() + static_cast<std::ptrdiff_t>(numFreqs),
                  history.end() - static_cast<std::ptrdiff_t>(numFreqs));
    }

    for (size_t i = 0; i < taps.size(); ++i) {
        taps[i] = taps[i] * dfCoefs[i];
    }

    filtered.assign(masked.begin(), masked.end());
    // Bin j of tap t sits at t x numFreqs + j: with numFreqs 2 and dfOrder 3, bin 1 sums taps 1, 3
    // and 5. Bins from numFreqs up keep just the mask.
    for (size_t j = 0; j < numFreqs; ++j) {
        std::complex<float> sum(0.0f, 0.0f);
        for (size_t t = 0; t < params.dfOrder; ++t) {
            sum += taps[t * numFreqs + j];
        }
        filtered[j] = sum;
    }

    const float a = suppressionLevel / 100.0f;
    const float b = (100.0f - suppressionLevel) / 100.0f;
    result.resize(filtered.size());
    for (size_t k = 0; k < filtered.size(); ++k) {
        result[k] = filtered[k] * a + masked[k] * b;
    }
}

const DfPostprocessorResult& DfPostprocessor::process(const std::vector<std::complex<float>>& fftCoeffs,
                                                      std::vector<float>& mask,
                                                      const std::vector<std::complex<float>>& dfCoefs, bool bypass,
                                                      float suppressionLevel, bool skipStats) {
    suppressionLevel = Audio::Manipulators::usableSuppressionLevel(suppressionLevel);
    std::vector<float>& y = result.postProcessed;
    std::vector<float>& e = result.postProcessedForEnergyCalc;
    e.clear();  // stays empty when the statistics are skipped
    if (bypass) {
        fft.computeBackward(fftCoeffs, y);
        if (!skipStats) {
            e = y;
        }
    } else {
        unblendedMask.assign(mask.begin(), mask.end());
        if (suppressionLevel < kFullSuppression) {
            const float a = suppressionLevel / 100.0f;
            const float b = (100.0f - suppressionLevel) / 100.0f;
            // Moves each gain towards 1: at level 80 a gain of 0.5 becomes 0.5 x 0.8 + 0.2 = 0.6,
            // and at level 0 every gain becomes 1, which lets the spectrum through unchanged.
            for (float& m : mask) {
                m = m * a + b;
            }
        }
        applyDfOperation(fftCoeffs, mask, dfCoefs, suppressionLevel, dfHistory, blended);
        // The inverse transform gives 2 x bins - 2 samples, which matches frameLength only when
        // that is even: 960 samples have 481 bins and come back as 960.
        if (2 * blended.size() - 2 != params.frameLength) {
            COMMON::handleAssert("DfPostprocessor::process: Invalid input size of complex data.", kFile, 73, "process");
        }
        if (!skipStats) {
            // The two runs cannot share a history: this one stores bins under the unsoftened mask,
            // the other under the softened one. With skipStats it does not run, and its history
            // stays at the last frame filtered with statistics.
            applyDfOperation(fftCoeffs, unblendedMask, dfCoefs, 100.0f, energyCalcDfHistory, blendedFull);
            if (2 * blendedFull.size() - 2 != params.frameLength) {
                COMMON::handleAssert("DfPostprocessor::process: Invalid input size of complex data for energy calculation.",
                                     kFile, 83, "process");
            }
            fft.computeBackward(blendedFull, e);
            if (e.size() != params.frameLength) {
                COMMON::handleAssert("DfPostprocessor::process: Invalid ifft result size for energy calculation.", kFile,
                                     89, "process");
            }
        }
        fft.computeBackward(blended, y);
        if (y.size() != params.frameLength) {
            COMMON::handleAssert("DfPostprocessor::process: Invalid ifft result size.", kFile, 96, "process");
        }
    }
    // Second pass of the Vorbis window, the first being in the pre-processor. The squares of that
    // window half a frame apart add up to 1, so overlap-adding at that hop keeps the level.
    // Bypassed frames need it as well, since their spectrum comes from a windowed frame.
    blas->vectorMultVector(y, window, y);
    if (!skipStats) {
        blas->vectorMultVector(e, window, e);
    }
    return result;
}

}  // namespace TOLVA::Audio::NoiseCancellation
