#pragma once

#include <complex>
#include <deque>
#include <memory>
#include <vector>

#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"
#include "blas/TolvaBlas.h"
#include "dsp/Fft.h"

namespace TOLVA::Audio::NoiseCancellation {

struct DfPostprocessorResult {
    std::vector<float> postProcessedForEnergyCalc;  // full-suppression frame; empty when statistics are skipped
    std::vector<float> postProcessed;               // the output frame, windowed
};

// Applies the network's gain mask and complex deep filter to one frame's spectrum and
// synthesises the windowed time-domain frame for overlap-add. A second synthesis at
// full suppression, with a history of its own, feeds the voice and noise energies.
class DfPostprocessor {
public:
    explicit DfPostprocessor(const DfPostprocessorParams& params);
    // Throws QimInvalidParameterException for parameters the filter cannot run with;
    // the constructor checks them before sizing anything.
    static void validate(const DfPostprocessorParams& params);

    // mask is blended with the suppression level in place when the level is below 100.
    // The result stays valid until the next call.
    const DfPostprocessorResult& process(const std::vector<std::complex<float>>& fftCoeffs, std::vector<float>& mask,
                                  const std::vector<std::complex<float>>& dfCoefs, bool bypass,
                                  float suppressionLevel, bool skipStats);

    // The filtered spectrum of one frame into out: the mask, then the deep filter over
    // history (dfOrder - 1 frames of numFreqs bins, oldest first) and the current
    // frame, blended with the masked spectrum by the suppression level. Advances
    // history in place.
    void applyDfOperation(const std::vector<std::complex<float>>& fftCoeffs, const std::vector<float>& mask,
                          const std::vector<std::complex<float>>& dfCoefs, float suppressionLevel,
                          std::vector<std::complex<float>>& history, std::vector<std::complex<float>>& out);

    void validateApplyDfOperationInputs(const std::vector<std::complex<float>>& fftCoeffs,
                                        const std::vector<float>& mask,
                                        const std::vector<std::complex<float>>& dfCoefs) const;

    // Oldest first (copies; for inspection).
    std::deque<std::complex<float>> getDfHistory() const { return {dfHistory.begin(), dfHistory.end()}; }
    std::deque<std::complex<float>> getEnergyCalcDfHistory() const {
        return {energyCalcDfHistory.begin(), energyCalcDfHistory.end()};
    }

private:
    DfPostprocessorParams params;
    std::shared_ptr<BLAS::TolvaBlas> blas;
    DSP::Fft fft;
    std::vector<float> window;
    // dfOrder - 1 frames of numFreqs bins, oldest first, for the output path and for the
    // full-suppression path. Fixed-length vectors shifted in place: a frame allocates
    // nothing for them.
    std::vector<std::complex<float>> dfHistory;
    std::vector<std::complex<float>> energyCalcDfHistory;
    size_t _specSize;
    // Per-frame storage, reused.
    DfPostprocessorResult result;
    std::vector<float> unblendedMask;
    std::vector<std::complex<float>> masked, taps, filtered, blended, blendedFull;
};

}  // namespace TOLVA::Audio::NoiseCancellation
