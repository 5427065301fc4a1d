/*
 * Does the shape arithmetic of a row-major tensor: it counts elements, turns indices into flat
 * offsets and back, and changes the shape without touching any data. calcOffset and getIndex
 * depend on strides that match the current shape, so setOffsets must have run since the shape last
 * changed. reshape takes care of that itself, and squeeze and unsqueeze work through reshape.
 * These three keep the element count, so a derived class's data still fits afterwards.
 */
#include "blas/TensorBase.h"

#include <algorithm>
#include <cstdint>

#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimException;
using COMMON::QimInvalidParameterException;

// Stores the shape unchecked and leaves the strides unset; the derived class validates and calls
// setOffsets.
TensorBase::TensorBase(const ShapeType& s) : shape(s) {}

size_t TensorBase::elementCount(const ShapeType& s) {
    // A zero extent empties the shape whatever the other extents multiply to.
    if (std::find(s.begin(), s.end(), size_t{0}) != s.end()) {
        return 0;
    }
    size_t count = 1;
    for (const size_t extent : s) {
        // The builtin reports overflow instead of wrapping, so a huge shape cannot pass for a
        // small one.
        if (__builtin_mul_overflow(count, extent, &count)) {
            return SIZE_MAX;
        }
    }
    return count;
}

void TensorBase::validateShape(const ShapeType& s) const {
    if (s.empty()) {
        throw QimInvalidParameterException("Tensor::validateShape: Tensor shape must be non empty.");
    }
    // A count of 0 can only come from a zero extent, since overflow yields SIZE_MAX. The single
    // dimension {0} is let through as the empty tensor.
    if (s.size() > 1 && elementCount(s) == 0) {
        throw QimInvalidParameterException("Tensor::validateShape: One of multidimensional tensor dimensions is zero.");
    }
}

size_t TensorBase::calcOffset(const IndexType& index) const {
    if (index.size() > shape.size()) {
        throw QimInvalidParameterException("Tensor::calcOffset: out of range access.");
    }
    if (index.empty()) {
        throw QimInvalidParameterException("Tensor::calcOffset: access by empty indices.");
    }
    size_t offset = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        if (index[i] > shape[i]) {
            throw QimException("Tensor::calcOffset: out of range access.");
        }
        // Shape {2, 3, 4} has strides {12, 4, 1}, so index {1, 2} gives 12 + 8 = 20; left-out
        // trailing components count as 0. The sum may lie past the data, which callers must check.
        offset += index[i] * strides[i];
    }
    return offset;
}

IndexType TensorBase::getIndex(size_t flat) const {
    if (flat >= size()) {
        throw QimInvalidParameterException("Tensor::IndexType::getIndex out of range index access.");
    }
    IndexType index(shape.size());
    // With strides {12, 4, 1}, flat 17 gives 17 / 12 = 1 with 5 left, then 5 / 4 = 1 with 1 left:
    // index {1, 1, 1}. The range check above also excludes zero extents, so no stride here is 0.
    for (size_t i = 0; i + 1 < shape.size(); ++i) {
        index[i] = flat / strides[i];
        flat %= strides[i];
    }
    index.back() = flat;
    return index;
}

void TensorBase::setOffsets() {
    strides.assign(shape.empty() ? 1 : shape.size(), 1);
    // Runs from the back because each stride builds on the one after it. The first extent enters
    // no stride.
    for (size_t i = shape.size(); i-- > 1;) {
        strides[i - 1] = strides[i] * shape[i];
    }
}

void TensorBase::reshape(const ShapeType& s) {
    const size_t count = elementCount(s);
    if (count >= kMaxElements || count != size()) {
        throw QimInvalidParameterException("Tensor::reshape: invalid shape provided to `reshape()` function.");
    }
    // Validated before it is stored: a refused shape leaves the tensor as it was.
    validateShape(s);
    shape = s;
    setOffsets();
}

void TensorBase::squeeze(size_t d) {
    if (d >= shape.size()) {
        throw QimInvalidParameterException("Tensor::squeeze: invalid squeeze dimension specified.");
    }
    // Other extents are left alone without an error. Squeezing {1} would leave no dimensions,
    // which reshape refuses.
    if (shape[d] == 1) {
        ShapeType squeezed = shape;
        squeezed.erase(squeezed.begin() + static_cast<std::ptrdiff_t>(d));
        reshape(squeezed);
    }
}

void TensorBase::unsqueeze(size_t d) {
    // d may equal the number of dimensions, which appends one: {3} becomes {1, 3} for d = 0 and
    // {3, 1} for d = 1.
    if (d > shape.size()) {
        throw QimInvalidParameterException("Tensor::unsqueeze: invalid unsqueeze dimension specified.");
    }
    ShapeType unsqueezed = shape;
    unsqueezed.insert(unsqueezed.begin() + static_cast<std::ptrdiff_t>(d), 1);
    reshape(unsqueezed);
}

}  // namespace TOLVA::BLAS
