/*
 * Checks the weight and bias shapes once at construction, then hands both to the functional linear
 * product on each call. forward passes a whole tensor, while forwardInto passes a bare pointer and
 * length.
 */
#include "mlops/layers/Linear.h"

#include "common/QimException.h"
#include "mlops/functional/native/LinearOperation.h"

namespace TOLVA::nn {

namespace {

constexpr const char* kFile = "tolva_ml_linear_layer";

}  // namespace

Linear::Linear(const Tensor& w, const Tensor& b) : weight(w), bias(b) {
    if (weight.getShape().size() != 2) {
        throw COMMON::QimException("Linear: weights tensor must be 2D.", kFile, __LINE__, "Linear");
    }
    if (bias.empty()) {
        return;
    }
    // The rank is tested before dimension 0 is read as the bias length.
    if (bias.getShape().size() != 1) {
        throw COMMON::QimException("Linear: Bias tensor must be 1D.", kFile, __LINE__, "Linear");
    }
    if (bias.getShape()[0] != weight.getShape()[0]) {
        throw COMMON::QimException("Linear: Weights and bias tensor shapes do not match.", kFile, __LINE__, "Linear");
    }
}

Tensor Linear::forward(const Tensor& x) const { return Functional::linear(x, weight, bias); }

void Linear::forwardInto(const float* x, size_t n, float* out, const BLAS::TolvaBlas& blas) const {
    // A bare pointer carries no shape, so n is checked against the weight's column count here. The
    // size of out cannot be checked and remains the caller's duty.
    if (n != weight.getShape()[1]) {
        throw COMMON::QimInvalidParameterException("validateLinearInput: Invalid input shape.");
    }
    Functional::linearInto(x, n, weight, bias, out, blas);
}

}  // namespace TOLVA::nn
