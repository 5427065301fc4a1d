/*
 * Sizes the output to match the input, then has the facade fill it.
 */
#include "mlops/layers/mlExt/SigmoidExt.h"

namespace TOLVA::nn {

void SigmoidExt::forward(const std::vector<float>& input, std::vector<float>& output) const {
    output.resize(input.size());
    op->blas->affectVectorBySigmoid(input, output);
}

}  // namespace TOLVA::nn
