#pragma once

#include <cstddef>
#include <utility>

#include "blas/Tensor.h"

// Two-dimensional valid cross-correlations with a (row, column) stride and bias:
// input [Cin, H, W], output [Cout, (H - KH) / rowStride + 1, (W - KW) / columnStride + 1].
// The unnamed pair and float parameters are kept for the common convolution signature
// and have no effect.
namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// kernel [Cout, Cin, KH, KW]: one band-matrix product per channel pair.
Tensor conv2dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                      const std::pair<size_t, size_t>& stride, const std::pair<size_t, size_t>&, float);

// kernel permuted to [Cout, KW, KH, Cin]: one matrix product per output position over a
// patch buffer gathered once per output row.
Tensor conv2dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                  const std::pair<size_t, size_t>& stride, const std::pair<size_t, size_t>&, float);

}  // namespace TOLVA::nn::Functional
