/*
 * Pads and permutes tensors by turning multi-dimensional indices into flat row-major offsets of
 * the result. Both operations validate their arguments, build the result shape, and walk the input
 * in its flat order while an index tracks the matching place in the result. Padding moves whole
 * rows at a time; permuting moves single values.
 */
#include "mlops/functional/native/Reshaping.h"

#include <algorithm>

#include "blas/TensorFunctions.h"
#include "common/QimException.h"
#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

namespace {

// Filled from the back, since each stride is the next one times the next extent: shape {2, 3, 4}
// gives {12, 4, 1}.
std::vector<size_t> rowMajorStrides(const BLAS::ShapeType& shape) {
    std::vector<size_t> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;) {
        strides[i - 1] = strides[i] * shape[i];
    }
    return strides;
}

}  // namespace

Tensor pad(const Tensor& x, const std::vector<size_t>& paddings, float value) {
    Utils::validatePadInput(x, paddings);
    const BLAS::ShapeType& shape = x.getShape();
    const size_t n = shape.size();
    std::vector<size_t> before(n, 0);
    std::vector<size_t> after(n, 0);
    // Shape [2, 3] with paddings {1, 1, 0, 2} gets one value on each side of a row and two rows at
    // the end, so the result is [4, 5].
    for (size_t k = 0; k < paddings.size() / 2; ++k) {
        before[n - 1 - k] = paddings[2 * k];
        after[n - 1 - k] = paddings[2 * k + 1];
    }
    BLAS::ShapeType padded(n);
    for (size_t i = 0; i < n; ++i) {
        // A wrapped extent would make the copy below write past the result.
        if (__builtin_add_overflow(shape[i], before[i], &padded[i]) ||
            __builtin_add_overflow(padded[i], after[i], &padded[i])) {
            throw COMMON::QimInvalidParameterException("Tensor::resize: Tensor shape is too large.");
        }
    }
    Tensor out(padded, value);
    // Besides having nothing to copy, an empty input may have a last extent of 0, by which the row
    // count below would divide.
    if (x.empty()) {
        return out;
    }
    // Each contiguous row of the input lands at its index shifted by the leading paddings.
    const std::vector<size_t> strides = rowMajorStrides(padded);
    const size_t rowLength = shape[n - 1];
    const size_t rows = x.size() / rowLength;
    BLAS::IndexType index(n, 0);
    const float* source = x.data().data();
    float* target = out.data().data();
    for (size_t r = 0; r < rows; ++r) {
        // In the [2, 3] to [4, 5] example, input row 1 goes to offset 1 + 1 * 5 = 6.
        size_t offset = before[n - 1];
        for (size_t i = 0; i + 1 < n; ++i) {
            offset += (index[i] + before[i]) * strides[i];
        }
        std::copy(source + r * rowLength, source + (r + 1) * rowLength, target + offset);
        // Advances the index over the leading dimensions like an odometer: a digit that reaches
        // its input extent returns to 0 and carries into the one before it.
        for (size_t i = n - 1; i-- > 0;) {
            if (++index[i] < shape[i]) {
                break;
            }
            index[i] = 0;
        }
    }
    return out;
}

Tensor rearrange(const Tensor& x, const std::vector<size_t>& order) {
    Utils::validateRearrangeInput(x, order);
    const BLAS::ShapeType& shape = x.getShape();
    const size_t n = shape.size();
    BLAS::ShapeType permuted(n);
    for (size_t i = 0; i < n; ++i) {
        permuted[i] = shape[order[i]];
    }
    if (n == 2) {
        // For two dimensions, a permutation starting with 0 is the identity, so the input is
        // returned as it is; the other one is a plain transpose.
        if (order[0] == 0) {
            return x;
        }
        Tensor out(permuted);
        const size_t rows = shape[0];
        const size_t cols = shape[1];
        const float* in = x.data().data();
        float* result = out.data().data();
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < cols; ++c) {
                result[c * rows + r] = in[r * cols + c];
            }
        }
        return out;
    }
    Tensor out(permuted);
    if (x.empty()) {
        return out;
    }
    // Reading x in flat order, the result index moves fastest along the dimension that
    // receives x's last one: the inverse order drives the odometer.
    std::vector<size_t> inverse(n);
    // Order {1, 2, 0} turns [A, B, C] into [B, C, A] and has the inverse {2, 0, 1}: x's last
    // dimension, C, is found at result dimension 1.
    for (size_t i = 0; i < n; ++i) {
        inverse[order[i]] = i;
    }
    const std::vector<size_t> strides = rowMajorStrides(permuted);
    BLAS::IndexType index(n, 0);
    float* result = out.data().data();
    // The index is advanced after the write, so the first value goes to offset 0, and it counts
    // within the permuted extents to match the strides.
    for (const float v : x.data()) {
        size_t offset = 0;
        for (size_t i = 0; i < n; ++i) {
            offset += index[i] * strides[i];
        }
        result[offset] = v;
        BLAS::incrementIndex(index, permuted, inverse);
    }
    return out;
}

}  // namespace TOLVA::nn::Functional
