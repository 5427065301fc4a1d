#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "dsp/MeanEnergy.h"

// What the noise-cancellation and ringtone cleaners compute alike; each configuration
// type holds rescaleRange, compressRate and frameCount.
namespace TOLVA::Audio::NoiseCancellation {

// L: the analysed band's width in bins.
template <typename Config>
uint64_t bandBins(const Config& c) {
    return c.rescaleRange.filterRangeEnd - c.rescaleRange.filterRangeStart;
}

// F: the features of one hop, L * (c + 2) >> (c + 1), in 64 bits; also the gains the
// noise-cancellation network gives per hop.
template <typename Config>
uint64_t featuresPerHop(const Config& c) {
    const auto compress = static_cast<uint64_t>(c.compressRate);
    return (bandBins(c) * (compress + 2)) >> (compress + 1);
}

// W: the features of frameCount hops, L * (c + 2) * frameCount >> (c + 1), in 64 bits.
template <typename Config>
uint64_t networkInputSize(const Config& c) {
    const auto compress = static_cast<uint64_t>(c.compressRate);
    return (bandBins(c) * (compress + 2) * static_cast<uint64_t>(static_cast<int64_t>(c.frameCount))) >>
           (compress + 1);
}

// The factor a hop's spectrum magnitudes are scaled by before the features: ampl over
// the root of the hop's mean energy when rescaling is on and the hop is not silent,
// else 1. Feeds the energy history as a side effect, as both cleaners expect.
inline float rescaleFactor(DSP::MeanEnergy& meanEnergy, const float* hop, std::size_t n, const RescaleRange& range) {
    float k = 1.0f;
    if (range.rescale) {
        const float e = meanEnergy.setCurrentData(hop, n);
        if (e > 1e-6f) {
            k = range.ampl / std::sqrt(e);
        }
    }
    return k;
}

}  // namespace TOLVA::Audio::NoiseCancellation
