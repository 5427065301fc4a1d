#pragma once

#include "blas/Tensor.h"
#include "blas/TolvaBlas.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Fully connected layer on one vector: y = W x + b, with weight [out, in] and bias [out]
// (an empty bias tensor means no bias). input [in] gives [out]; input [1, in] gives
// [1, out]. An input of several rows is refused when the result is built, since only
// one vector is multiplied.
Tensor linear(const Tensor& input, const Tensor& weight, const Tensor& bias);

// The same product for one vector of `in` floats into `out` (the weight's row count),
// through the caller's maths handle: nothing is allocated.
void linearInto(const float* input, size_t in, const Tensor& weight, const Tensor& bias, float* out,
                const BLAS::TolvaBlas& blas);

}  // namespace TOLVA::nn::Functional
