#pragma once

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Fully connected layer on one vector: y = W x + b, with weight [out, in] and bias [out]
// (an empty bias tensor means no bias). input [in] gives [out]; input [1, in] gives
// [1, out]. An input of several rows is refused when the result is built, since only
// one vector is multiplied.
Tensor linear(const Tensor& input, const Tensor& weight, const Tensor& bias);

}  // namespace TOLVA::nn::Functional
