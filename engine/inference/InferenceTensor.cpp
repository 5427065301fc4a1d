#include "inference/InferenceTensor.h"

#include <algorithm>

#include "blas/TensorBase.h"
#include "common/QimException.h"

namespace TOLVA::INFER {

long TensorInfo::totalNumberOfElements() const {
    // A zero extent empties the port whatever the other extents multiply to.
    if (std::find(dims.begin(), dims.end(), 0L) != dims.end()) return 0;
    // Ports hold no more elements than a tensor may, so a count past that cap (or one
    // that wraps) comes from a broken model and is refused rather than used as a size.
    constexpr long kCap = static_cast<long>(BLAS::TensorBase::kMaxElements);
    long total = 1;
    for (const long d : dims) {
        if (__builtin_mul_overflow(total, d, &total) || total >= kCap || total <= -kCap) {
            throw COMMON::QimInvalidParameterException("TensorInfo::totalNumberOfElements: the element count of \"" +
                                                       name + "\" is out of range");
        }
    }
    return total;
}

bool TensorInfo::isDynamicDimensions(const std::vector<long>& dims) {
    for (const long d : dims) {
        if (d <= 0) return true;
    }
    return false;
}

}  // namespace TOLVA::INFER
