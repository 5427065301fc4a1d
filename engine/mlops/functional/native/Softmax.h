#pragma once

#include <cstddef>

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Normalises every slice along dimension d to e^(v - max) / sum, the sum kept in double
// precision.
void softmax(Tensor& x, size_t d);

}  // namespace TOLVA::nn::Functional
