#include "inference/InferenceTensor.h"

namespace TOLVA::INFER {

long TensorInfo::totalNumberOfElements() const {
    long total = 1;
    for (const long d : dims) total *= d;
    return total;
}

bool TensorInfo::isDynamicDimensions(const std::vector<long>& dims) {
    for (const long d : dims) {
        if (d <= 0) return true;
    }
    return false;
}

}  // namespace TOLVA::INFER
