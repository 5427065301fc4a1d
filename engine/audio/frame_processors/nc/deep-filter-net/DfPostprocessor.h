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
    DfPostprocessorResult process(const std::vector<std::complex<float>>& fftCoeffs, std::vector<float>& mask,
                                  const std::vector<std::complex<float>>& dfCoefs, bool bypass,
                                  float suppressionLevel, bool skipStats);

    // The filtered spectrum of one frame; advances history.
    std::vector<std::complex<float>> applyDfOperation(const std::vector<std::complex<float>>& fftCoeffs,
                                                      std::vector<float>& mask,
                                                      const std::vector<std::complex<float>>& dfCoefs,
                                                      float suppressionLevel,
                                                      std::deque<std::complex<float>>& history);

    void validateApplyDfOperationInputs(const std::vector<std::complex<float>>& fftCoeffs,
                                        const std::vector<float>& mask,
                                        const std::vector<std::complex<float>>& dfCoefs) const;

    const std::deque<std::complex<float>>& getDfHistory() const { return dfHistory; }
    const std::deque<std::complex<float>>& getEnergyCalcDfHistory() const { return energyCalcDfHistory; }

private:
    DfPostprocessorParams params;
    std::shared_ptr<BLAS::TolvaBlas> blas;
    DSP::Fft fft;
    std::vector<float> window;
    std::deque<std::complex<float>> dfHistory;            // dfOrder - 1 frames of numFreqs bins, oldest first
    std::deque<std::complex<float>> energyCalcDfHistory;  // the same for the full-suppression path
    size_t _specSize;
};

}  // namespace TOLVA::Audio::NoiseCancellation
