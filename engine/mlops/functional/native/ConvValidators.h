#pragma once

#include <cstddef>
#include <vector>

#include "blas/Tensor.h"

// Shape checks of the convolutions: the ranks of input, kernel and bias and the channel
// counts they share. Each throws QimInvalidParameterException before anything is computed.
namespace TOLVA::nn::Functional::Utils {

using BLAS::Tensor;

// input [Cin, L], kernel [Cout, Cin, K], bias [Cout].
void validateConv1dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias);

// input [C, L], kernel [C, 1, K], bias [C].
void validateDepthWiseConv1dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias);

// input [Cin, L], a kernel rearranged by order (the positions of its output-channel,
// input-channel and tap dimensions), bias [Cout].
void validateConv1dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel,
                                             const std::vector<size_t>& order, const Tensor& bias);

// input [Cin, H, W], kernel [Cout, Cin, KH, KW], bias [Cout].
void validateConv2dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias);

// input [Cin, H, W], kernel [Cout, KW, KH, Cin], bias [Cout].
void validateConv2dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel, const Tensor& bias);

// input [Cin, L], kernel [K, Cout, Cin], bias [Cout].
void validateConvTranspose1dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel, const Tensor& bias);

}  // namespace TOLVA::nn::Functional::Utils
