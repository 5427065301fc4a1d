#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "blas/Tensor.h"

// One-dimensional valid (unpadded) cross-correlations with stride and bias, channel-first:
// input [Cin, L], output [Cout, (L - K) / stride + 1]. The unnamed integer and float
// parameters are kept for the common convolution signature and have no effect.
namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Depthwise (one kernel row per channel), kernel [C, 1, K]: a direct loop.
Tensor depthWiseConv1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t,
                       float);

// The same result through one band-matrix product per channel.
Tensor depthWiseConv1dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t,
                               float);

// Full convolution, kernel [Cout, Cin, K]: one band-matrix product per channel pair.
Tensor conv1dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t, float);

// Permutes a [Cout, Cin, K] kernel for conv1dWithRearrangedKernel: to [K, Cout, Cin] with
// order {1, 2, 0} for stride 1, to [Cout, K, Cin] with order {0, 2, 1} for any other
// stride. The order lists where the output-channel, input-channel and tap dimensions went.
std::pair<Tensor, std::vector<size_t>> rearrangeKernelForConv1d(const Tensor& kernel, size_t stride,
                                                                size_t dilation);

// Convolution with a kernel from rearrangeKernelForConv1d: for stride 1 (any dilation)
// one matrix product per tap, for other strides (dilation 1 only) one product over a
// column matrix of the input windows. A kernel layout that does not fit the stride, or a
// stride and dilation both other than 1, is a broken invariant (QimAssertException).
Tensor conv1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const std::vector<size_t>& order,
                                  const Tensor& bias, size_t stride, size_t, float, size_t dilation);

}  // namespace TOLVA::nn::Functional
