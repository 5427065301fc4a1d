/*
 * Compresses an energy logarithmically into a bounded score; the cap acts once e passes c.
 */
#include "audio/StatisticsTransform.h"

#include <algorithm>
#include <cmath>

namespace TOLVA::Audio::Manipulators {

double energyTransformToStat(double e, int k, float c) {
    const double kd = static_cast<double>(k);
    // For k = 50 this is 99 / c, so e = c gives 50 log10(100) = 100.
    const double scale = (std::pow(10.0, 100.0 / kd) - 1.0) / static_cast<double>(c);
    return std::min(100.0, kd * std::log10(scale * e + 1.0));
}

}  // namespace TOLVA::Audio::Manipulators
