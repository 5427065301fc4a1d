#pragma once

#include <cstddef>
#include <vector>

#include "blas/Tensor.h"

namespace TOLVA::nn::Functional {

using BLAS::Tensor;

// Pads with value. The paddings come in pairs from the last dimension backwards:
// {start of last, end of last, start of second-to-last, end of second-to-last, ...};
// dimensions without a pair are not padded.
Tensor pad(const Tensor& x, const std::vector<size_t>& paddings, float value);

// Permutes the dimensions: result dimension i is x's dimension order[i].
Tensor rearrange(const Tensor& x, const std::vector<size_t>& order);

}  // namespace TOLVA::nn::Functional
