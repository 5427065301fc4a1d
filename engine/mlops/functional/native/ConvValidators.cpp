/*
 * Checks that input, kernel and bias agree in rank and channel counts before a convolution indexes
 * their data. Each validator first settles the ranks and only then compares single extents, and it
 * reports either failure with the same message. Spatial sizes and strides are not looked at here.
 */
#include "mlops/functional/native/ConvValidators.h"

#include "common/QimException.h"

namespace TOLVA::nn::Functional::Utils {

namespace {

bool ranks(const Tensor& input, size_t inputRank, const Tensor& kernel, size_t kernelRank, const Tensor& bias) {
    return input.getShape().size() == inputRank && kernel.getShape().size() == kernelRank &&
           bias.getShape().size() == 1;
}

// The condition is evaluated before the call, so one require cannot protect another expression in
// its own argument list. That is why the validators call it twice: the rank check has to throw
// before the second condition indexes the shapes.
void require(bool accepted, const char* message) {
    if (!accepted) {
        throw COMMON::QimInvalidParameterException(message);
    }
}

}  // namespace

void validateConv1dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias) {
    const char* message = "Conv1D: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 2, kernel, 3, bias), message);
    require(kernel.getShape()[1] == input.getShape()[0] && kernel.getShape()[0] == bias.getShape()[0], message);
}

void validateDepthWiseConv1dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias) {
    const char* message = "validateDepthWiseConv1dInput: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 2, kernel, 3, bias), message);
    const auto& k = kernel.getShape();
    // The middle extent is 1 because a channel is filtered only by its own kernel row, which also
    // makes the input, kernel and bias channel counts equal.
    require(k[1] == 1 && input.getShape()[0] == k[0] && k[0] == bias.getShape()[0], message);
}

void validateConv1dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel,
                                             const std::vector<size_t>& order, const Tensor& bias) {
    const char* message =
        "validateConv1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 2, kernel, 3, bias), message);
    // The entries index the kernel shape in the next check, so they have to be below its rank of 3
    // first.
    require(order.size() == 3 && order[0] < 3 && order[1] < 3 && order[2] < 3, message);
    const auto& k = kernel.getShape();
    // order[0] locates the output channels and order[1] the input channels. With order {1, 2, 0}
    // the kernel is [K, Cout, Cin], so k[2] is compared with the input and k[1] with the bias.
    require(k[order[1]] == input.getShape()[0] && k[order[0]] == bias.getShape()[0], message);
}

void validateConv2dInput(const Tensor& input, const Tensor& kernel, const Tensor& bias) {
    const char* message = "validateConv2dInput: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 3, kernel, 4, bias), message);
    require(kernel.getShape()[1] == input.getShape()[0] && kernel.getShape()[0] == bias.getShape()[0], message);
}

void validateConv2dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel, const Tensor& bias) {
    const char* message =
        "validateConv2dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 3, kernel, 4, bias), message);
    // The input channels are the last kernel dimension here, not the second as in
    // validateConv2dInput; a kernel that was not permuted is refused only if its extents happen to
    // differ.
    require(kernel.getShape()[3] == input.getShape()[0] && kernel.getShape()[0] == bias.getShape()[0], message);
}

void validateConvTranspose1dWithRearrangedKernelInput(const Tensor& input, const Tensor& kernel, const Tensor& bias) {
    const char* message =
        "validateConvTranspose1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    require(ranks(input, 2, kernel, 3, bias), message);
    require(kernel.getShape()[2] == input.getShape()[0] && kernel.getShape()[1] == bias.getShape()[0], message);
}

}  // namespace TOLVA::nn::Functional::Utils
