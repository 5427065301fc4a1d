/*
 * Checks two 2-D convolution entry points, which differ in kernel layout, against a plain
 * nested-loop reference computed in double. Seeded random tensors go through the reference and
 * both functions, and shape and values are compared within 1e-5. One test varies strides and
 * kernel size on valid input; the other runs a table of bad arguments and compares exact exception
 * texts. The calls pass {0, 0} and 0.0f as their last two arguments, and the reference has no term
 * for either.
 */
#include <gtest/gtest.h>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/Conv2d.h"
#include "mlops/functional/native/Reshaping.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;
using Pair = std::pair<size_t, size_t>;

namespace {

// y[o][r][c] = b[o] + sum k[o][i][u][v] * x[i][r * rs + u][c * cs + v], in double.
std::vector<double> conv2dReference(const Tensor& x, const Tensor& k, const Tensor& b, Pair stride, ShapeType& shape) {
    const size_t cin = x.getShape()[0];
    const size_t h = x.getShape()[1];
    const size_t w = x.getShape()[2];
    const size_t cout = k.getShape()[0];
    const size_t kh = k.getShape()[2];
    const size_t kw = k.getShape()[3];
    // Counts the kernel positions that fit entirely; the integer division drops leftover rows or
    // columns. With h = 7, kh = 3 and a row stride of 3 this is 4 / 3 + 1 = 2. The sizes are
    // unsigned, so the kernel must not exceed the input, and the strides must not be zero.
    const size_t hout = (h - kh) / stride.first + 1;
    const size_t wout = (w - kw) / stride.second + 1;
    shape = {cout, hout, wout};
    std::vector<double> y;
    for (size_t o = 0; o < cout; ++o) {
        for (size_t r = 0; r < hout; ++r) {
            for (size_t c = 0; c < wout; ++c) {
                double sum = b.data()[o];
                for (size_t i = 0; i < cin; ++i) {
                    for (size_t u = 0; u < kh; ++u) {
                        for (size_t v = 0; v < kw; ++v) {
                            sum += double(k.at({o, i, u, v})) * x.at({i, r * stride.first + u, c * stride.second + v});
                        }
                    }
                }
                y.push_back(sum);
            }
        }
    }
    return y;
}

}  // namespace

TEST(Conv2d, BothFormsMatchDoubleReference) {
    const Tensor x = randomTensor({2, 7, 9}, 91);
    const Tensor k = randomTensor({3, 2, 3, 2}, 92);  // [Cout, Cin, KH, KW]
    const Tensor b = randomTensor({3}, 93);
    // For these sizes the permuted shape is again {3, 2, 3, 2}, so passing k by mistake would
    // satisfy a shape check and show up only in the values.
    const Tensor rearranged = F::rearrange(k, {0, 3, 2, 1});  // [Cout, KW, KH, Cin]
    // With a 7 by 9 input and a 3 by 2 kernel, {5, 8} exceeds the kernel's travel of 4 rows and 7
    // columns and leaves a single output position; {3, 2} gives 2 rows by 4 columns.
    for (const Pair& stride : {Pair{1, 1}, Pair{2, 1}, Pair{1, 3}, Pair{3, 2}, Pair{5, 8}}) {
        ShapeType shape;
        const std::vector<double> expected = conv2dReference(x, k, b, stride, shape);
        expectNear(F::conv2dToeplitz(x, k, b, stride, {0, 0}, 0.0f), shape, expected, 1e-5);
        expectNear(F::conv2dWithRearrangedKernel(x, rearranged, b, stride, {0, 0}, 0.0f), shape, expected, 1e-5);
    }
    // A kernel covering the whole plane.
    const Tensor whole = randomTensor({3, 2, 7, 9}, 94);
    ShapeType shape;
    const std::vector<double> expected = conv2dReference(x, whole, b, {1, 1}, shape);
    EXPECT_EQ(shape, (ShapeType{3, 1, 1}));
    expectNear(F::conv2dToeplitz(x, whole, b, {1, 1}, {0, 0}, 0.0f), shape, expected, 1e-5);
    expectNear(F::conv2dWithRearrangedKernel(x, F::rearrange(whole, {0, 3, 2, 1}), b, {1, 1}, {0, 0}, 0.0f), shape,
               expected, 1e-5);
}

TEST(Conv2d, Errors) {
    const Tensor x = randomTensor({2, 5, 6}, 1);
    const Tensor b = randomTensor({3}, 2);
    const std::string toeplitz = "validateConv2dInput: inconsistency between input, kernel and bias shapes.";
    const std::string rearranged =
        "validateConv2dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // In the rearranged layout Cin is the last dimension and KW the second, so {3, 2, 2, 3} fails
    // on 3 channels against 2, and {3, 7, 2, 2} on a width of 7 against 6 columns. The lambdas
    // capture x and b by reference, so the table must not outlive them.
    const std::vector<Case> cases = {
        {"toeplitz channels", [&] { F::conv2dToeplitz(x, randomTensor({3, 1, 2, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         toeplitz},
        {"toeplitz bias", [&] { F::conv2dToeplitz(x, randomTensor({2, 2, 2, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         toeplitz},
        {"toeplitz 2-D input",
         [&] { F::conv2dToeplitz(randomTensor({2, 5}, 3), randomTensor({3, 2, 2, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         toeplitz},
        {"rearranged channels",
         [&] { F::conv2dWithRearrangedKernel(x, randomTensor({3, 2, 2, 3}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         rearranged},
        {"rearranged 3-D kernel",
         [&] { F::conv2dWithRearrangedKernel(x, randomTensor({3, 2, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); }, rearranged},
        {"toeplitz row stride 0",
         [&] { F::conv2dToeplitz(x, randomTensor({3, 2, 2, 2}, 3), b, {0, 1}, {0, 0}, 0.0f); },
         "conv2dToeplitz: stride must not be zero."},
        {"toeplitz tall kernel",
         [&] { F::conv2dToeplitz(x, randomTensor({3, 2, 6, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         "conv2dToeplitz: input is shorter than the kernel."},
        {"rearranged column stride 0",
         [&] { F::conv2dWithRearrangedKernel(x, randomTensor({3, 2, 2, 2}, 3), b, {1, 0}, {0, 0}, 0.0f); },
         "conv2dWithRearrangedKernel: stride must not be zero."},
        {"rearranged wide kernel",
         [&] { F::conv2dWithRearrangedKernel(x, randomTensor({3, 7, 2, 2}, 3), b, {1, 1}, {0, 0}, 0.0f); },
         "conv2dWithRearrangedKernel: input is shorter than the kernel."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>(c.call), c.message) << c.what;
    }
}
