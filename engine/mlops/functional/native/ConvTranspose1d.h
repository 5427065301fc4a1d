#pragma once

#include <cstddef>

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Transposed one-dimensional convolution: input [Cin, L], kernel [K, Cout, Cin], bias
// [Cout]; output [Cout, stride * (L - 1) + K - 2 * padding]. Input position l and tap p
// add into output position l * stride + p - padding; positions outside the output (the
// padding at both ends) are dropped.
Tensor convTranspose1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                           size_t stride, size_t padding);

}  // namespace TOLVA::nn::Functional
