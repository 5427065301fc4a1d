#pragma once

#include <cmath>
#include <cstddef>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "dsp/MeanEnergy.h"

namespace TOLVA::Audio::NoiseCancellation {

// The factor a hop's spectrum magnitudes are scaled by before the features: ampl over
// the root of the hop's mean energy when rescaling is on and the hop is not silent,
// else 1. Shared by the noise-cancellation and ringtone cleaners; feeds the energy
// history as a side effect, as both cleaners expect.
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
