#pragma once

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "blas/TensorBase.h"

namespace TOLVA::BLAS {

// Dense row-major float32 tensor owning its data. A plain value: no sharing, no views.
// A moved-from tensor is the empty tensor (shape {0}, no data) and can be reused.
class Tensor : public TensorBase {
public:
    using DataContainerType = std::vector<float>;
    using iterator = DataContainerType::iterator;
    using const_iterator = DataContainerType::const_iterator;

    Tensor();
    // Takes the data over; the argument is emptied even when the shape is refused.
    Tensor(DataContainerType&& data, const ShapeType& shape);
    Tensor(const DataContainerType& data, const ShapeType& shape);
    Tensor(const std::initializer_list<float>& data, const std::initializer_list<size_t>& shape);
    explicit Tensor(const ShapeType& shape);
    Tensor(const ShapeType& shape, float value);
    Tensor(const Tensor& other);
    Tensor(Tensor&& other) noexcept;
    Tensor& operator=(const Tensor& other);
    Tensor& operator=(Tensor&& other) noexcept;
    ~Tensor() = default;

    // New shape with existing values kept at their flat positions, new ones set to value.
    // The shape is validated before anything is stored.
    void resize(const ShapeType& shape, float value);
    void resize(const ShapeType& shape);

    // Element access requires every index component below its extent.
    float& at(const IndexType& index);
    const float& at(const IndexType& index) const;

    iterator begin(const IndexType& index);
    const_iterator cbegin(const IndexType& index) const;
    // End of the sub-block that index names (its last component increased by one).
    iterator end(const IndexType& index);
    const_iterator cend(const IndexType& index) const;

    iterator begin() { return values.begin(); }
    iterator end() { return values.end(); }
    const_iterator begin() const { return values.begin(); }
    const_iterator end() const { return values.end(); }
    const_iterator cbegin() const { return values.cbegin(); }
    const_iterator cend() const { return values.cend(); }

    DataContainerType& data() { return values; }
    const DataContainerType& data() const { return values; }

    // Sliding window along dimension d: drops the first other.shape[d] slices, moves
    // the rest to the front and copies other's slices into the freed end.
    void shiftAppend(const Tensor& other, size_t d);

private:
    // Offset of an iterator position; refuses positions beyond the data.
    size_t iteratorOffset(const IndexType& index) const;
    size_t endOffset(const IndexType& index) const;
    size_t elementOffset(const IndexType& index) const;
    void becomeEmpty();

    DataContainerType values;
};

std::ostream& operator<<(std::ostream& out, const Tensor& tensor);

}  // namespace TOLVA::BLAS
