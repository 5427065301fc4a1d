#pragma once

#include <cstddef>
#include <vector>

#include "blas/Tensor.h"

// Shape checks of the functional operations. Each throws QimInvalidParameterException
// with its fixed text before the operation changes anything.
namespace TOLVA::nn::Functional::Utils {

using BLAS::Tensor;

// The first dimension must be even: glu gates one half by the other.
void validateGluInput(const Tensor& x);

// input [in] or [rows, in], weight [out, in]. A weight without elements is let through
// so that the product reports it as empty.
void validateLinearInput(const Tensor& input, const Tensor& weight);

// The trailing dimensions of input equal gamma's dimensions. beta is not looked at.
void validateLayerNormInput(const Tensor& input, const Tensor& gamma, const Tensor& beta);

// input [N, C] with gamma holding C values.
void validateBatchNorm1DInput(const Tensor& input, const Tensor& gamma);

void validateSoftmaxInput(const Tensor& x, size_t dimension);

// Pairs of paddings, at most one pair per dimension.
void validatePadInput(const Tensor& x, const std::vector<size_t>& paddings);

// order is a permutation of the dimensions.
void validateRearrangeInput(const Tensor& x, const std::vector<size_t>& order);

}  // namespace TOLVA::nn::Functional::Utils
