#include "audio/OutputLevel.h"

#include <algorithm>
#include <memory>

#include "blas/TolvaBlas.h"
#include "common/NoDestructor.h"

namespace TOLVA::Audio::Manipulators {

void inplaceVolumeUp(std::vector<float>& v, float percent) {
    const float factor = percent / 100.0f + 1.0f;
    for (float& x : v) {
        x *= factor;
    }
}

void applyClipFix(std::vector<float>& v, float limit) {
    if (v.empty()) {
        return;
    }
    // Stateless, so every session may share it; built on first use and never
    // destroyed, since frames may still run while the process exits.
    static const COMMON::NoDestructor<std::shared_ptr<BLAS::TolvaBlas>> blas(BLAS::TolvaBlas::create());
    const float peak = *std::max_element(v.begin(), v.end());
    if (peak > limit) {
        blas.get()->vectorMultScalar(v.data(), v.size(), limit / peak, v.data(), v.size());
    }
}

}  // namespace TOLVA::Audio::Manipulators
