#pragma once

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Normalises every run of C = |gamma| consecutive values to zero mean and unit
// (population) variance, eps 1e-5, then scales by gamma and shifts by beta. beta must
// hold at least C values.
void layerNorm(Tensor& input, const Tensor& gamma, const Tensor& beta);

// input [N, C]: x = (x - mean) / sqrt(variance + 1e-5) * gamma + beta per column. An empty
// mean tensor skips the centring.
void batchNorm1D(Tensor& input, const Tensor& gamma, const Tensor& beta, const Tensor& mean,
                 const Tensor& variance);

}  // namespace TOLVA::nn::Functional
