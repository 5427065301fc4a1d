#pragma once

#include <vector>

namespace TOLVA::Audio::Manipulators {

// Multiplies every value by percent / 100 + 1.
void inplaceVolumeUp(std::vector<float>& v, float percent);

// When the largest (signed) value exceeds limit, scales v by limit / max so that
// it becomes limit. Uses one BLAS facade shared by the whole process.
void applyClipFix(std::vector<float>& v, float limit);

}  // namespace TOLVA::Audio::Manipulators
