/*
 * Builds its result by copying one table row per index, in the flat order of the indices, so the
 * rows end up along a new last dimension.
 */
#include "mlops/functional/native/Embedding.h"

#include <algorithm>

#include "common/QimException.h"

namespace TOLVA::nn::Functional {

Tensor embedding(const Tensor& indices, const Tensor& table) {
    const BLAS::ShapeType& tableShape = table.getShape();
    if (tableShape.size() != 2) {
        throw COMMON::QimInvalidParameterException("embedding: the table must be two dimensional.");
    }
    const size_t rows = tableShape[0];
    const size_t width = tableShape[1];
    BLAS::ShapeType shape = indices.getShape();
    shape.push_back(width);
    Tensor out(shape);
    float* target = out.data().data();
    for (const float index : indices.data()) {
        // Checked before the conversion: a negative or NaN float has no unsigned value.
        const double position = index;
        // The negated comparison also catches NaN, for which every ordering test is false. With 3
        // rows, 2.7 passes and selects row 2, while 3.0 and -0.5 are refused.
        if (!(position >= 0.0) || position >= static_cast<double>(rows)) {
            throw COMMON::QimException("Tensor::calcOffset: out of range access.");
        }
        const float* row = table.data().data() + static_cast<size_t>(position) * width;
        // std::copy returns the end of what it wrote, which is where the next row starts.
        target = std::copy(row, row + width, target);
    }
    return out;
}

}  // namespace TOLVA::nn::Functional
