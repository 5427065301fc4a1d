#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::BLAS {

using ShapeType = std::vector<size_t>;
using IndexType = std::vector<size_t>;

// Shape and index half of a dense row-major tensor: the extents and the strides
// derived from them. Strides are recomputed on every change of shape so that an
// offset is a plain sum of products.
class TensorBase {
public:
    TensorBase() = default;
    explicit TensorBase(const ShapeType& shape);

    // Product of the extents (1 for a shape without dimensions). Shapes whose count
    // would reach kMaxElements are refused before they are stored, so this never wraps.
    size_t size() const { return elementCount(shape); }
    bool empty() const { return size() == 0; }
    const ShapeType& getShape() const { return shape; }

    // Fails for a shape without dimensions or a zero extent in a multi-dimensional shape.
    void validateShape(const ShapeType& shape) const;

    // Flat position of a (possibly shorter) multi-index. A component may equal its extent:
    // that is the end position of a sub-block.
    size_t calcOffset(const IndexType& index) const;
    IndexType getIndex(size_t flat) const;
    void setOffsets();

    void reshape(const ShapeType& shape);
    void squeeze(size_t d);
    void unsqueeze(size_t d);

    // Tensors hold fewer than 2^31 elements.
    static constexpr size_t kMaxElements = size_t{1} << 31;

    // The element count of a shape: 0 when an extent is 0, else the product saturated at
    // SIZE_MAX when it overflows.
    static size_t elementCount(const ShapeType& shape);

protected:
    ShapeType shape;
    std::vector<size_t> strides;
};

}  // namespace TOLVA::BLAS
