#include <algorithm>
#include <utility>

#include "audio/BandResizing.h"
#include "audio/MaskShaping.h"
#include "audio/OutputLevel.h"
#include "audio/SuppressionLevel.h"
#include "audio/frame_processors/nc/MainCleaner.h"
#include "audio/frame_processors/nc/StatsEnergy.h"
#include "common/QimException.h"

// The synthesis half of a hop: band gains become a full-spectrum mask, which is
// shaped, smoothed against the previous hop, measured for the statistics, scaled by
// the suppression level and applied; the masked hop is transformed back and windowed.
namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

constexpr const char* kUnit = "tolva_nc_maincleaner";

}  // namespace

bool MainCleaner::postProcess(std::vector<float>& mask) {
    namespace M = Audio::Manipulators;
    const bool csdActive = config.csdEnabled && !frameValue.skipStats;
    const auto compress = static_cast<size_t>(config.compressRate);
    const auto start = static_cast<size_t>(filterRangeStart);
    const auto end = static_cast<size_t>(filterRangeEnd);

    M::vectorSizeEnlarger(mask, compress);
    if (csdActive) {
        // The gains of what the mask removes, placed like the mask.
        csdGains.resize(mask.size());
        for (size_t i = 0; i < mask.size(); ++i) {
            csdGains[i] = 1.0f - mask[i];
        }
        M::calcRmAddNulls(csdGains, start, end, coefficientNumber);
    }
    M::calcRmAddNulls(mask, start, end, coefficientNumber);
    if (config.smoothRmModify) {
        M::calcRmSmoothModify(1.0, 3.0, 0.05, mask);
    } else {
        M::calcRmPow(mask, 2.0f, 0, 0);
    }
    if (csdActive) {
        M::calcRmPow(csdGains, config.csdRmPower, 0, 0);
    }
    if (config.highFreqSmooth) {
        const size_t half = mask.size() / 2;
        M::calcRmPow(mask, 2.0f, half, mask.size() - half);
    }
    // The first hop has no previous mask; it stays unsmoothed, as if it were its own.
    if (smoothCoef != 1.0f && !previousMask.empty()) {
        M::calcRmSmooth(previousMask, mask, coefficientNumber, smoothCoef);
    }
    // From here on the mask lives in previousMask: what follows reaches the next
    // hop's smoothing, and the work vector's old storage takes the output.
    std::swap(previousMask, mask);
    std::vector<float>& output = mask;
    std::vector<float>& finalMask = previousMask;

    if (config.enableRmThreshold) {
        M::applyRmThreshold(finalMask, config.rmThreshold);
    }
    if (config.energyThresholdCut.enable) {
        enThreshold.applyEnThreshold(finalMask);
    }
    if (!frameValue.skipStats) {
        measureEnergies(finalMask);
    }
    // Below full suppression the mask is eased towards 1.
    const float level = M::usableSuppressionLevel(frameValue.suppressionLevel);
    if (level < M::kFullSuppression) {
        const float keep = level / 100.0f;
        const float floor = (100.0f - level) / 100.0f;
        for (float& g : finalMask) {
            g = g * keep + floor;
        }
    }
    if (frameValue.bypass) {
        fft.computeBackward(spectrum, output);  // the unmasked hop
    } else {
        blas->vectorMultVector(spectrum, finalMask, maskedSpectrum);
        fft.computeBackward(maskedSpectrum, output);
    }
    if (frameValue.backgroundSpeakerFixEnabled) {
        backgroundSpeakerFix.frameCompute(output);
    }
    if (config.volumeUp.apply) {
        M::inplaceVolumeUp(output, config.volumeUp.perc);
    }
    blas->vectorMultVector(output, window, output);
    if (csdActive) {
        rateRemovedSignal();
    }
    if (config.clipFix.apply) {
        M::applyClipFix(output, config.clipFix.point);
    }
    return true;
}

void MainCleaner::measureEnergies(const std::vector<float>& mask) {
    blas->vectorMultVector(spectrum, mask, maskedSpectrum);
    fft.computeBackward(maskedSpectrum, voiceSignal);
    inverseMask.resize(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) {
        inverseMask[i] = 1.0f - mask[i];
    }
    blas->vectorMultVector(spectrum, inverseMask, maskedSpectrum);
    fft.computeBackward(maskedSpectrum, noiseSignal);
    NvStats::Stats& current = stats->getStats();
    current.voiceLevel = NvStats::meanSquareEnergy(voiceSignal.data(), voiceSignal.size());
    current.noiseLevel = NvStats::meanSquareEnergy(noiseSignal.data(), noiseSignal.size());
}

void MainCleaner::rateRemovedSignal() {
    blas->vectorMultVector(spectrum, csdGains, maskedSpectrum);
    fft.computeBackward(maskedSpectrum, csdSignal);
    std::vector<float>* signal = &csdSignal;
    if (csdResampler) {
        if (csdResampler->resample(csdSignal, csdResampled) <= 0) {
            throw COMMON::QimException("Resample failed.", kUnit, 522, "postProcess");
        }
        signal = &csdResampled;
    }
    std::vector<float>& block = *signal;
    blas->vectorMultVector(block, csdWindow, block);
    const size_t half = static_cast<size_t>(config.csdConfig.step);
    if (csdAccumulator.empty()) {
        csdAccumulator = block;  // the stream's first CSD block: nothing to rate yet
        return;
    }
    for (size_t i = 0; i + half < block.size() && i + half < csdAccumulator.size(); ++i) {
        csdAccumulator[half + i] += block[i];
    }
    const std::optional<float> p = csdCleaner->mainCleaner(csdAccumulator.data(), csdFeatures);
    stats->getStats().csdProbability = p.value_or(0.0f);
    // Keep the pending second half of the newest block, in place.
    const size_t drop = std::min(half, csdAccumulator.size());
    csdAccumulator.erase(csdAccumulator.begin(), csdAccumulator.begin() + static_cast<std::ptrdiff_t>(drop));
    const size_t from = std::min(half, block.size());
    csdAccumulator.insert(csdAccumulator.end(), block.begin() + static_cast<std::ptrdiff_t>(from), block.end());
    return;
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
