#pragma once

#include "blas/Tensor.h"

// Element-wise activations, in place and in single precision. The shape is kept
// (except by glu) and an empty tensor is left as it is.
namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// x if x > 0, else 0 (a NaN becomes 0).
void relu(Tensor& x);
// x if x > 0, else x * slope.
void leakyRelu(Tensor& x, float slope);
// 1 / (e^-x + 1).
void sigmoid(Tensor& x);
// x * (1 / (e^-x + 1)).
void swish(Tensor& x);
void tanh(Tensor& x);
// x if x > 0, else alpha * (e^x - 1).
void elu(Tensor& x, float alpha);
// scale * atan(gain * x).
void atan(Tensor& x, float scale, float gain);

// The same three over a range of floats, for callers that keep their own storage.
void relu(float* x, size_t n);
void sigmoid(float* x, size_t n);
void tanh(float* x, size_t n);

// Gated linear unit over the flat data: the first half is multiplied by the sigmoid of
// the second half, then the first dimension is halved.
void glu(Tensor& x);

}  // namespace TOLVA::nn::Functional
