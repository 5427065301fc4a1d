/*
 * Turns one frame of raw samples into the network's input, carrying the data through a single work
 * vector from samples to band magnitudes to normalised logs. preProcess drives the sequence and
 * calls rescaleCoef and normalize, which keep state between hops in meanEnergy and featureHistory,
 * so each hop must pass once and in order. A frozen hop leaves early with zeros, and infer then
 * reads frozen to bypass the network.
 */
#include <cmath>

#include "audio/BandResizing.h"
#include "audio/SpectralFeatures.h"
#include "audio/frame_processors/nc/MainCleaner.h"
#include "audio/frame_processors/nc/CleanerShared.h"

// The analysis half of a hop: window, spectrum, band energies and normalised log
// features over the last frameCount hops.
namespace TOLVA::Audio::NoiseCancellation::Manipulators {

bool MainCleaner::preProcess(const float* hop, std::vector<float>& work) {
    frozen = false;
    work.assign(hop, hop + frameSize);
    blas->vectorMultVector(work, window, work);
    if (enThresholdEnabled) {
        enThreshold.setCurrentData(work);
    }
    fft.computeForward(work, spectrum);
    // Freezing needs both thresholds above zero. The energy check gets the raw hop, not the
    // windowed copy in work.
    if (config.pnc.freezeHighEnThr > 0.0f && config.pnc.freezeLowEnThr > 0.0f) {
        frozen = meanEnergy.getFreezeStatus(hop, frameSize);
    }
    if (frozen) {
        // Zero gains for this hop; the features and the network are left alone.
        work.assign(static_cast<size_t>(config.step), 0.0f);
        Audio::Manipulators::vectorSizeReducer(work, static_cast<size_t>(config.compressRate));
        return true;
    }
    rescaleCoef(hop, spectrum, work);
    Audio::Manipulators::vectorSizeReducer(work, static_cast<size_t>(config.compressRate));
    Audio::Manipulators::calcLogPlusConst(work, config.lpsEps);
    normalize(work);
    return true;
}

void MainCleaner::rescaleCoef(const float* hop, const std::vector<std::complex<float>>& bins,
                              std::vector<float>& out) {
    // For example, ampl 3000 and a mean energy of 1000000 give k = 3000 / 1000 = 3. The energy
    // comes from the unwindowed hop.
    const float k = rescaleFactor(meanEnergy, hop, frameSize, config.rescaleRange);
    Audio::Manipulators::calcRescaleAbsAndFiltr(bins, out, k, static_cast<size_t>(filterRangeStart),
                                                static_cast<size_t>(filterRangeEnd));
}

void MainCleaner::normalize(std::vector<float>& features) {
    const size_t count = features.size();
    // Slides the history by one hop. With frameCount 3 and 120 features, the 360 initial zeros are
    // emptied by advances of 120 and 240, then replaced by 240 silent and 120 new values.
    featureHistory.advance(count);
    if (!historyReady) {
        // The first input sees frameCount - 1 hops of silence before the first hop.
        if (config.frameCount - 1 > 0) {
            const size_t silent = static_cast<size_t>(config.frameCount - 1) * count;
            featureHistory.advance(silent);
            featureHistory.appendZeros(silent);
            const float silence = std::log(config.lpsEps + 0.0f);
            // The position is counted back from end only after appendZeros has made the room.
            // Plain zeros would not mean silence here, because the features are logs.
            std::fill_n(featureHistory.values.begin() + static_cast<std::ptrdiff_t>(featureHistory.end - silent),
                        silent, silence);
        }
        historyReady = true;
    }
    featureHistory.append(features);
    // Needs the new hop already in the history; features enters as one hop and leaves as the input
    // for the network.
    Audio::Manipulators::calcMinusMuDivSd(features, featureHistory, config.normalizationParams.weight_MU,
                                          config.normalizationParams.weight_SD);
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
