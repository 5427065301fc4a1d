#pragma once

namespace TOLVA::Audio::Manipulators {

// Maps an energy onto 0..100: min(100, k log10((10^(100/k) - 1) / c * e + 1)),
// so e = 0 gives 0 and e = c gives 100.
double energyTransformToStat(double e, int k, float c);

}  // namespace TOLVA::Audio::Manipulators
