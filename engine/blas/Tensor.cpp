/*
 * Builds, copies, resizes and indexes an owning row-major float tensor by keeping three things in
 * step: the flat values, the shape and the strides. Shapes given to constructors or to resize are
 * validated and counted before they are accepted, so the number of values matches the shape. A
 * change of shape ends in setOffsets, because calcOffset reads the strides. Element access and
 * positioned iterators both start from calcOffset, which accepts end positions, and then narrow
 * its result by their own rule. shiftAppend moves blocks of the flat data and leaves the shape
 * alone.
 */
#include "blas/Tensor.h"

#include <algorithm>
#include <utility>

#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimException;
using COMMON::QimInvalidParameterException;

namespace {

// The shape of an empty tensor: one dimension of 0. Made afresh each time rather
// than copied from a static, which would be destroyed while frames may still run
// at process exit.
ShapeType emptyShape() { return ShapeType{0}; }

// elementCount saturates at SIZE_MAX, so the limit check also catches a product that would
// otherwise wrap round to a small number equal to dataSize. Shape {2, 3} needs exactly 6 values.
void checkDataMatchesShape(size_t dataSize, const ShapeType& shape, const char* message) {
    const size_t count = TensorBase::elementCount(shape);
    if (count >= TensorBase::kMaxElements || count != dataSize) {
        throw QimInvalidParameterException(message);
    }
}

[[noreturn]] void throwOutOfRange() { throw QimException("Tensor::calcOffset: out of range access."); }

}  // namespace

Tensor::Tensor() : TensorBase(emptyShape()) { setOffsets(); }

Tensor::Tensor(DataContainerType&& data, const ShapeType& s) : TensorBase(s), values(std::move(data)) {
    // Cleared before the checks below can throw, which is what empties the argument on a refusal
    // too. From here on the data is read from values.
    data.clear();
    validateShape(shape);
    checkDataMatchesShape(values.size(), shape, "Tensor::Tensor: Tensor data doesn't correspond to it's shape.");
    setOffsets();
}

Tensor::Tensor(const DataContainerType& data, const ShapeType& s) : TensorBase(s) {
    // Both checks run before the copy, so a refused shape costs no copy of the data.
    validateShape(shape);
    checkDataMatchesShape(data.size(), shape, "Tensor::Tensor Tensor data doesn't correspond to it's shape.");
    values = data;
    setOffsets();
}

// Both temporaries are built here, so this delegates to the constructor that takes the data over.
Tensor::Tensor(const std::initializer_list<float>& data, const std::initializer_list<size_t>& s)
    : Tensor(DataContainerType(data), ShapeType(s)) {}

Tensor::Tensor(const ShapeType& s) { resize(s); }

Tensor::Tensor(const ShapeType& s, float value) { resize(s, value); }

Tensor::Tensor(const Tensor& other) : TensorBase(other.shape), values(other.values) {
    validateShape(shape);
    setOffsets();
}

// The shape is copied rather than moved, so other still has its shape storage when becomeEmpty
// writes {0} into it.
Tensor::Tensor(Tensor&& other) noexcept : TensorBase(other.shape), values(std::move(other.values)) {
    setOffsets();
    other.becomeEmpty();
}

Tensor& Tensor::operator=(const Tensor& other) {
    if (this != &other) {
        values = other.values;
        shape = other.shape;
    }
    setOffsets();
    return *this;
}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
    // Without this test, moving a tensor onto itself would end in becomeEmpty and lose its values.
    if (this != &other) {
        values = std::move(other.values);
        shape = std::move(other.shape);
        other.becomeEmpty();
    }
    setOffsets();
    return *this;
}

void Tensor::becomeEmpty() {
    values.clear();
    shape.assign(1, 0);  // the empty shape, keeping the storage
    setOffsets();
}

void Tensor::resize(const ShapeType& s, float value) {
    validateShape(s);
    const size_t count = elementCount(s);
    if (count >= kMaxElements) {
        throw QimInvalidParameterException("Tensor::resize: Tensor shape is too large.");
    }
    // The values are resized before the shape is stored, so a failed allocation leaves the old
    // shape with the old values. Going from {2, 2} to {2, 3}, the value at (1, 0), flat position
    // 2, is found at (0, 2) afterwards.
    values.resize(count, value);
    if (&s != &shape) {
        shape = s;
    }
    setOffsets();
}

void Tensor::resize(const ShapeType& s) { resize(s, 0.0f); }

size_t Tensor::elementOffset(const IndexType& index) const {
    const size_t offset = calcOffset(index);
    // Checked here rather than in calcOffset, which must accept end positions.
    for (size_t i = 0; i < index.size(); ++i) {
        // calcOffset has already refused components above their extent, so equality is the case
        // left. In shape {2, 3} the index {0, 3} gives offset 3, which lies inside the data but
        // belongs to element (1, 0).
        if (index[i] == shape[i]) {
            throwOutOfRange();
        }
    }
    return offset;
}

size_t Tensor::iteratorOffset(const IndexType& index) const {
    const size_t offset = calcOffset(index);
    // Components that are acceptable one by one can still add up past the end: in shape {2, 3} the
    // index {2, 3} gives 2 * 3 + 3 = 9 for 6 values, while {2, 0} gives 6, the end itself.
    if (offset > values.size()) {
        throwOutOfRange();
    }
    return offset;
}

size_t Tensor::endOffset(const IndexType& index) const {
    // In shape {2, 3} the end for {0} is the offset of {1}, which is 3, one past row 0. An empty
    // index has no last component to raise and is passed on for calcOffset to refuse.
    IndexType next = index;
    if (!next.empty()) {
        ++next.back();
    }
    return iteratorOffset(next);
}

float& Tensor::at(const IndexType& index) { return values[elementOffset(index)]; }

const float& Tensor::at(const IndexType& index) const { return values[elementOffset(index)]; }

Tensor::iterator Tensor::begin(const IndexType& index) {
    return values.begin() + static_cast<std::ptrdiff_t>(iteratorOffset(index));
}

Tensor::const_iterator Tensor::cbegin(const IndexType& index) const {
    return values.cbegin() + static_cast<std::ptrdiff_t>(iteratorOffset(index));
}

Tensor::iterator Tensor::end(const IndexType& index) {
    return values.begin() + static_cast<std::ptrdiff_t>(endOffset(index));
}

Tensor::const_iterator Tensor::cend(const IndexType& index) const {
    return values.cbegin() + static_cast<std::ptrdiff_t>(endOffset(index));
}

void Tensor::shiftAppend(const Tensor& other, size_t d) {
    if (d >= shape.size()) {
        throw QimInvalidParameterException("validateShiftAppendInputs: invalid append dimension specified.");
    }
    if (other.shape.size() != shape.size()) {
        throw QimInvalidParameterException(
            "validateShiftAppendInput: the tensors don't have the same number of dimensions");
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        // More slices than the window holds would be written past its end.
        if ((i != d && other.shape[i] != shape[i]) || (i == d && other.shape[i] > shape[i])) {
            throw QimInvalidParameterException("validateShiftAppendInputs: invalid tensor shape to append.");
        }
    }
    if (d == 1 && (shape[0] == 0 || other.shape[0] == 0)) {
        throw QimInvalidParameterException("shiftAppend: Invalid tensor shape.");
    }
    // The data is seen as outer blocks of shape[d] slices, each slice inner values long. For shape
    // {2, 4}, d = 1 and other {2, 1}: inner 1, outer 2, block 4, added 1, keep 3, so a row 1, 2,
    // 3, 4 with 9 appended becomes 2, 3, 4, 9.
    size_t inner = 1;
    for (size_t i = d + 1; i < shape.size(); ++i) {
        inner *= shape[i];
    }
    size_t outer = 1;
    for (size_t i = 0; i < d; ++i) {
        outer *= shape[i];
    }
    const size_t keep = (shape[d] - other.shape[d]) * inner;
    const size_t added = other.shape[d] * inner;
    const size_t block = shape[d] * inner;
    if (this == &other || added == 0) {
        return;  // appending a window to itself, or nothing, changes nothing
    }
    for (size_t o = 0; o < outer; ++o) {
        float* dst = values.data() + o * block;
        // The ranges may overlap, which std::copy allows here because the destination starts
        // before the source. When other fills the whole window this range is empty and the block
        // is simply replaced.
        std::copy(dst + added, dst + block, dst);
        std::copy(other.values.data() + o * added, other.values.data() + (o + 1) * added, dst + keep);
    }
}

// Values are printed flat, without row grouping: shape {2} holding 1 and 2 gives "Tensor: {1, 2}
// Shape: {2}".
std::ostream& operator<<(std::ostream& out, const Tensor& tensor) {
    out << "Tensor: {";
    const auto& values = tensor.data();
    for (size_t i = 0; i < values.size(); ++i) {
        out << values[i] << (i + 1 < values.size() ? ", " : "}");
    }
    out << " Shape: {";
    const auto& shape = tensor.getShape();
    for (size_t i = 0; i < shape.size(); ++i) {
        out << shape[i] << (i + 1 < shape.size() ? ", " : "}");
    }
    out << std::endl;
    return out;
}

}  // namespace TOLVA::BLAS
