/*
 * Compares operand shapes before an operation runs and rejects a mismatch by throwing. The
 * functions are independent of one another, share no state and only read their arguments. They
 * look at dimensions and element counts, not at the element values.
 */
#include "mlops/functional/native/Validators.h"

#include "common/QimException.h"

namespace TOLVA::nn::Functional::Utils {

using COMMON::QimInvalidParameterException;

void validateGluInput(const Tensor& x) {
    const auto& shape = x.getShape();
    // The test for an empty shape comes first because shape[0] does not exist without dimensions.
    // A first dimension of 0 counts as even and passes.
    if (shape.empty() || shape[0] % 2 != 0) {
        throw QimInvalidParameterException("validateGluInput: Row size must be even.");
    }
}

void validateLinearInput(const Tensor& input, const Tensor& weight) {
    const char* message = "validateLinearInput: Invalid input shape.";
    const auto& shape = input.getShape();
    if (shape.size() != 1 && shape.size() != 2) {
        throw QimInvalidParameterException(message);
    }
    const auto& weightShape = weight.getShape();
    if (weightShape.size() != 2) {
        // Only an empty weight goes on (the product refuses it as empty): any other
        // shape leaves the product's reads outside the weight's data.
        if (!weight.empty()) {
            throw QimInvalidParameterException(message);
        }
        return;
    }
    // back() is the input length for both accepted ranks: a weight [8, 4] takes an input [4] as
    // well as [3, 4].
    if (shape.back() != weightShape[1]) {
        throw QimInvalidParameterException(message);
    }
}

void validateLayerNormInput(const Tensor& input, const Tensor& gamma, const Tensor& /*beta*/) {
    const auto& shape = input.getShape();
    const auto& gammaShape = gamma.getShape();
    if (shape.size() < gammaShape.size()) {
        throw QimInvalidParameterException("validateLayerNormInput: Invalid input shape.");
    }
    // Compares from the last dimension backwards. Input [2, 5, 8] with gamma [5, 8] matches 8 with
    // 8, then 5 with 5, and leaves the leading 2 free. The rank test above keeps shape.size() - k
    // from wrapping below zero.
    for (size_t k = 1; k <= gammaShape.size(); ++k) {
        if (shape[shape.size() - k] != gammaShape[gammaShape.size() - k]) {
            throw QimInvalidParameterException("validateLayerNormInput: Invalid input shape.");
        }
    }
}

void validateBatchNorm1DInput(const Tensor& input, const Tensor& gamma) {
    const auto& shape = input.getShape();
    if (shape.size() != 2) {
        throw QimInvalidParameterException("validateBatchNorm1DInput: Input tensor must be two dimensional.");
    }
    // Compares gamma's element count, not its rank, so gamma [C] and [1, C] both pass.
    if (gamma.size() != shape[1]) {
        throw QimInvalidParameterException("validateBatchNorm1DInput: Wrong shape of the input tensor");
    }
}

void validateSoftmaxInput(const Tensor& x, size_t dimension) {
    if (dimension >= x.getShape().size()) {
        throw QimInvalidParameterException("validateSoftmaxInput: invalid softmax dimension specified.");
    }
}

void validatePadInput(const Tensor& x, const std::vector<size_t>& paddings) {
    // A tensor of rank 2 accepts 0, 2 or 4 paddings; 3 fails as odd and 6 as too many.
    if (paddings.size() % 2 != 0 || paddings.size() > 2 * x.getShape().size()) {
        throw QimInvalidParameterException(
            "validatePadInput: Padding dimensions are incorrect. Use {startDim[N]Pad, endDim[N]Pad, "
            "startDim[N-1]Pad, endDim[N-1]Pad, ...}");
    }
}

void validateRearrangeInput(const Tensor& x, const std::vector<size_t>& order) {
    const size_t n = x.getShape().size();
    if (order.size() != n) {
        throw QimInvalidParameterException("validateRearrangeInput: Invalid rearrangement order.");
    }
    std::vector<bool> seen(n, false);
    for (const size_t d : order) {
        // The range test must precede seen[d], which would otherwise be read out of bounds. As
        // order has exactly n entries, being in range and free of repeats makes it a permutation:
        // {0, 2, 2} fails at its third entry.
        if (d >= n || seen[d]) {
            throw QimInvalidParameterException("validateRearrangeInput: Invalid rearrangement order.");
        }
        seen[d] = true;
    }
}

}  // namespace TOLVA::nn::Functional::Utils
