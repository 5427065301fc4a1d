#pragma once

#include <cstddef>
#include <vector>

#include "blas/Tensor.h"

namespace TOLVA::BLAS {

// Advances index to the next position in row-major order; wraps to all zeros after the last.
void incrementIndex(IndexType& index, const ShapeType& shape);

// The same odometer over the components that order lists, order's last entry fastest.
void incrementIndex(IndexType& index, const ShapeType& shape, const std::vector<size_t>& order);

// Tiles t reps[i] times along each dimension i.
Tensor repeat(const Tensor& t, const std::vector<size_t>& reps);

// Tiles t into target so that the last element along each dimension is t's last.
Tensor repeatInShape(const Tensor& t, const ShapeType& target);

// Splits t along dimension d into chunks equal tensors.
std::vector<Tensor> chunk(const Tensor& t, size_t chunks, size_t d);

}  // namespace TOLVA::BLAS
