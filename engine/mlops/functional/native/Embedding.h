#pragma once

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Looks up rows of table [rows, width]: every element of indices, truncated to an
// unsigned integer, selects one row. The result has indices' shape with width appended.
Tensor embedding(const Tensor& indices, const Tensor& table);

}  // namespace TOLVA::nn::Functional
