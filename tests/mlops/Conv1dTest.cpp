/*
 * Checks the one-dimensional convolutions, in their direct and rearranged-kernel forms, against
 * plain loops in double precision and small hand-computed examples. Inputs are [channels, length]
 * and kernels [output channels, input channels, taps]. The rearranged form works in two steps: a
 * kernel is first reordered for a given stride, then passed to the convolution together with its
 * order. The later tests cover what is refused, by exception for bad shapes and geometry and by
 * assertion for a layout that does not suit the stride.
 */
#include <gtest/gtest.h>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/Conv1d.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

// y[o][t] = b[o] + sum_i sum_p k[o][i][p] * x[i][t * stride + p * dilation], in double.
std::vector<double> conv1dReference(const Tensor& x, const Tensor& k, const Tensor& b, size_t stride, size_t dilation,
                                    size_t& outLength) {
    const size_t cin = x.getShape()[0];
    const size_t length = x.getShape()[1];
    const size_t cout = k.getShape()[0];
    const size_t taps = k.getShape()[2];
    // Counts the window positions that fit. With length 17, 4 taps, stride 5 and dilation 1 this
    // is (17 - 3 - 1) / 5 + 1 = 3, with windows starting at 0, 5 and 10. The stride must not be 0
    // and the dilated kernel must fit, or the unsigned subtraction wraps; callers pass shapes that
    // meet this.
    outLength = (length - dilation * (taps - 1) - 1) / stride + 1;
    std::vector<double> y(cout * outLength);
    for (size_t o = 0; o < cout; ++o) {
        for (size_t t = 0; t < outLength; ++t) {
            double sum = b.data()[o];
            for (size_t i = 0; i < cin; ++i) {
                for (size_t p = 0; p < taps; ++p) {
                    // Converting one factor is enough to make the product double.
                    sum += double(k.at({o, i, p})) * x.at({i, t * stride + p * dilation});
                }
            }
            // Row-major [output channels, positions], the order in which the result is compared.
            y[o * outLength + t] = sum;
        }
    }
    return y;
}

Tensor viaRearrangedKernel(const Tensor& x, const Tensor& k, const Tensor& b, size_t stride, size_t dilation) {
    // The layout depends on the stride, so both steps must get the same one; the order tells the
    // convolution where each original dimension went.
    const auto [kernel, order] = F::rearrangeKernelForConv1d(k, stride, dilation);
    return F::conv1dWithRearrangedKernel(x, kernel, order, b, stride, 0, 0.0f, dilation);
}

}  // namespace

TEST(Conv1d, DocumentedValues) {
    const Tensor x({1, 2, 3, 4}, {1, 4});
    const Tensor k({1, 1}, {1, 1, 2});
    const Tensor b({0}, {1});
    // Stride 1 sums the neighbours 1+2, 2+3 and 3+4; stride 2 skips the middle window.
    EXPECT_EQ(F::conv1dToeplitz(x, k, b, 1, 0, 0.0f).data(), (std::vector<float>{3, 5, 7}));
    EXPECT_EQ(F::conv1dToeplitz(x, k, b, 2, 0, 0.0f).data(), (std::vector<float>{3, 7}));
    const Tensor y = viaRearrangedKernel(x, k, b, 1, 1);
    EXPECT_EQ(y.getShape(), (ShapeType{1, 3}));
    EXPECT_EQ(y.data(), (std::vector<float>{3, 5, 7}));
    // With dilation 2 the taps lie two apart: 1+3 and 2+4.
    EXPECT_EQ(viaRearrangedKernel(x, k, b, 1, 2).data(), (std::vector<float>{4, 6}));
    EXPECT_EQ(viaRearrangedKernel(x, k, b, 2, 1).data(), (std::vector<float>{3, 7}));
}

TEST(Conv1d, RearrangedKernelLayouts) {
    // Three different extents, so a swap of axes already shows in the shape.
    const Tensor k = randomTensor({4, 3, 5}, 71);  // [Cout, Cin, K]
    const auto [strideOne, orderOne] = F::rearrangeKernelForConv1d(k, 1, 3);
    EXPECT_EQ(strideOne.getShape(), (ShapeType{5, 4, 3}));
    // Entry d is the new position of original dimension d: output channels move to 1, input
    // channels to 2 and taps to 0, which gives [taps, output channels, input channels].
    EXPECT_EQ(orderOne, (std::vector<size_t>{1, 2, 0}));
    // Tap 2, output channel 1, input channel 0 in both layouts.
    EXPECT_EQ(strideOne.at({2, 1, 0}), k.at({1, 0, 2}));
    const auto [strided, orderStrided] = F::rearrangeKernelForConv1d(k, 2, 3);
    EXPECT_EQ(strided.getShape(), (ShapeType{4, 5, 3}));
    // Output channels stay at 0, input channels go to 2 and taps to 1, giving [output channels,
    // taps, input channels].
    EXPECT_EQ(orderStrided, (std::vector<size_t>{0, 2, 1}));
    EXPECT_EQ(strided.at({1, 2, 0}), k.at({1, 0, 2}));
}

TEST(Conv1d, AllFormsMatchDoubleReference) {
    const Tensor x = randomTensor({3, 17}, 72);
    const Tensor k = randomTensor({4, 3, 4}, 73);
    const Tensor b = randomTensor({4}, 74);
    // Strides below, at and above the kernel length (overlapping and disjoint windows).
    for (const size_t stride : {1, 2, 3, 4, 5, 13}) {
        size_t outLength = 0;
        // A statement of its own, because outLength is filled by this call and has to be set
        // before the shapes below are built from it.
        const std::vector<double> expected = conv1dReference(x, k, b, stride, 1, outLength);
        expectNear(F::conv1dToeplitz(x, k, b, stride, 0, 0.0f), {4, outLength}, expected, 1e-5);
        expectNear(viaRearrangedKernel(x, k, b, stride, 1), {4, outLength}, expected, 1e-5);
    }
    // The stride stays 1, as a stride and a dilation that both differ from 1 are refused by an
    // assertion. At dilation 4 the kernel spans 3 * 4 + 1 = 13 elements, which leaves 17 - 13 + 1
    // = 5 positions.
    for (const size_t dilation : {2, 3, 4}) {
        size_t outLength = 0;
        const std::vector<double> expected = conv1dReference(x, k, b, 1, dilation, outLength);
        expectNear(viaRearrangedKernel(x, k, b, 1, dilation), {4, outLength}, expected, 1e-5);
    }
    // The kernel exactly as long as the input: one output position.
    size_t outLength = 0;
    const Tensor full = randomTensor({4, 3, 17}, 75);
    // The shape is written out as {4, 1} instead of using outLength: the order in which arguments
    // are evaluated is unspecified, so outLength might be read before the reference sets it.
    expectNear(F::conv1dToeplitz(x, full, b, 1, 0, 0.0f), {4, 1}, conv1dReference(x, full, b, 1, 1, outLength),
               1e-5);
    expectNear(viaRearrangedKernel(x, full, b, 1, 1), {4, 1}, conv1dReference(x, full, b, 1, 1, outLength), 1e-5);
}

TEST(DepthWiseConv1d, BothFormsMatchDoubleReference) {
    const Tensor x = randomTensor({3, 11}, 81);
    const Tensor k = randomTensor({3, 1, 3}, 82);
    const Tensor b = randomTensor({3}, 83);
    for (const size_t stride : {1, 2, 4}) {
        // No dilation here: 9, 5 and 3 positions for strides 1, 2 and 4.
        const size_t outLength = (11 - 3) / stride + 1;
        std::vector<double> expected(3 * outLength);
        for (size_t c = 0; c < 3; ++c) {
            for (size_t t = 0; t < outLength; ++t) {
                // Each channel is convolved with its own kernel alone, so there is no sum over
                // input channels and the kernel's second extent is 1.
                double sum = b.data()[c];
                for (size_t p = 0; p < 3; ++p) {
                    sum += double(k.at({c, 0, p})) * x.at({c, t * stride + p});
                }
                expected[c * outLength + t] = sum;
            }
        }
        expectNear(F::depthWiseConv1d(x, k, b, stride, 0, 0.0f), {3, outLength}, expected, 1e-6);
        expectNear(F::depthWiseConv1dToeplitz(x, k, b, stride, 0, 0.0f), {3, outLength}, expected, 1e-6);
    }
}

TEST(Conv1d, ShapeErrors) {
    // The common input has 2 channels of length 8 and the common bias 2 entries. The cases below
    // vary the other arguments around these.
    const Tensor x = randomTensor({2, 8}, 1);
    const Tensor b2 = randomTensor({2}, 2);
    const std::string conv = "Conv1D: inconsistency between input, kernel and bias shapes.";
    const std::string depth = "validateDepthWiseConv1dInput: inconsistency between input, kernel and bias shapes.";
    const std::string rearranged =
        "validateConv1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // The channel case with order {1, 2, 0} reads the kernel {3, 2, 3} as 3 taps, 2 outputs and 3
    // inputs, against 2 input channels. Nine taps exceed the length of 8, and so do 3 taps at
    // dilation 4, which span 2 * 4 + 1 = 9. The huge dilation is half the range of size_t:
    // doubled, it wraps to 0, and a span computed that way would be 1 and seem to fit. It must
    // therefore be refused without relying on the wrapped product.
    const std::vector<Case> cases = {
        {"conv input channels", [&] { F::conv1dToeplitz(x, randomTensor({2, 3, 2}, 3), b2, 1, 0, 0.0f); }, conv},
        {"conv bias length", [&] { F::conv1dToeplitz(x, randomTensor({3, 2, 2}, 3), b2, 1, 0, 0.0f); }, conv},
        {"conv 2-D kernel", [&] { F::conv1dToeplitz(x, randomTensor({2, 2}, 3), b2, 1, 0, 0.0f); }, conv},
        {"conv 3-D input", [&] { F::conv1dToeplitz(randomTensor({2, 8, 1}, 3), randomTensor({2, 2, 2}, 3), b2, 1, 0,
                                                   0.0f); },
         conv},
        {"conv 2-D bias", [&] { F::conv1dToeplitz(x, randomTensor({2, 2, 2}, 3), randomTensor({2, 1}, 4), 1, 0, 0.0f); },
         conv},
        {"depthwise second dimension", [&] { F::depthWiseConv1d(x, randomTensor({2, 2, 3}, 3), b2, 1, 0, 0.0f); },
         depth},
        {"depthwise toeplitz second dimension",
         [&] { F::depthWiseConv1dToeplitz(x, randomTensor({2, 2, 3}, 3), b2, 1, 0, 0.0f); }, depth},
        {"depthwise channels", [&] { F::depthWiseConv1d(x, randomTensor({3, 1, 3}, 3), b2, 1, 0, 0.0f); }, depth},
        {"depthwise bias", [&] { F::depthWiseConv1d(x, randomTensor({2, 1, 3}, 3), randomTensor({3}, 4), 1, 0, 0.0f); },
         depth},
        {"rearranged order length",
         [&] { F::conv1dWithRearrangedKernel(x, randomTensor({3, 2, 2}, 3), {1, 2}, b2, 1, 0, 0.0f, 1); }, rearranged},
        {"rearranged order entry",
         [&] { F::conv1dWithRearrangedKernel(x, randomTensor({3, 2, 2}, 3), {1, 2, 3}, b2, 1, 0, 0.0f, 1); },
         rearranged},
        {"rearranged channels",
         [&] { F::conv1dWithRearrangedKernel(x, randomTensor({3, 2, 3}, 3), {1, 2, 0}, b2, 1, 0, 0.0f, 1); },
         rearranged},
        // Geometry the validators leave open: refused instead of reading outside the input.
        {"toeplitz stride 0", [&] { F::conv1dToeplitz(x, randomTensor({2, 2, 3}, 3), b2, 0, 0, 0.0f); },
         "conv1dToeplitz: stride must not be zero."},
        {"toeplitz long kernel", [&] { F::conv1dToeplitz(x, randomTensor({2, 2, 9}, 3), b2, 1, 0, 0.0f); },
         "conv1dToeplitz: input is shorter than the kernel."},
        {"depthwise stride 0", [&] { F::depthWiseConv1d(x, randomTensor({2, 1, 3}, 3), b2, 0, 0, 0.0f); },
         "depthWiseConv1d: stride must not be zero."},
        {"depthwise long kernel", [&] { F::depthWiseConv1d(x, randomTensor({2, 1, 9}, 3), b2, 1, 0, 0.0f); },
         "depthWiseConv1d: input is shorter than the kernel."},
        {"depthwise toeplitz long kernel",
         [&] { F::depthWiseConv1dToeplitz(x, randomTensor({2, 1, 9}, 3), b2, 2, 0, 0.0f); },
         "depthWiseConv1dToeplitz: input is shorter than the kernel."},
        {"rearranged dilated span", [&] { viaRearrangedKernel(x, randomTensor({2, 2, 3}, 3), b2, 1, 4); },
         "conv1dWithRearrangedKernel: input is shorter than the kernel."},
        {"rearranged huge dilation", [&] { viaRearrangedKernel(x, randomTensor({2, 2, 3}, 3), b2, 1, SIZE_MAX / 2 + 1); },
         "conv1dWithRearrangedKernel: input is shorter than the kernel."},
        {"rearranged strided long kernel", [&] { viaRearrangedKernel(x, randomTensor({2, 2, 9}, 3), b2, 2, 1); },
         "conv1dWithRearrangedKernel: input is shorter than the kernel."},
        {"rearranged stride 0", [&] { viaRearrangedKernel(x, randomTensor({2, 2, 3}, 3), b2, 0, 1); },
         "conv1dWithRearrangedKernel: stride must not be zero."},
    };
    for (const auto& c : cases) {
        // The full text is compared, since several refusals share the exception type and the
        // message tells which check fired.
        EXPECT_EQ(messageOf<QimInvalidParameterException>(c.call), c.message) << c.what;
    }
}

// Adds nothing to the fixture; it gives these assertion tests a suite name of their own.
class Conv1dAssertions : public AssertFixture {};

TEST_F(Conv1dAssertions, LayoutAndStrideMismatches) {
    const Tensor x({1, 2, 3, 4}, {1, 4});
    const Tensor b({0}, {1});
    const Tensor k({1, 1}, {1, 1, 2});
    // The same kernel in both layouts: [2, 1, 1] for stride 1 and [1, 2, 1] for stride 2.
    const auto [strideOneKernel, strideOneOrder] = F::rearrangeKernelForConv1d(k, 1, 1);
    const auto [stridedKernel, stridedOrder] = F::rearrangeKernelForConv1d(k, 2, 1);
    struct Case {
        const char* what;
        // A reference to one of the two kernels above, which therefore have to outlive the table.
        const Tensor& kernel;
        std::vector<size_t> order;
        size_t stride;
        size_t dilation;
        std::string message;
    };
    // The shapes agree in all three cases, so the shape check lets them through to the assertions.
    // The last one uses the layout that is right for stride 2, which leaves the combination with
    // dilation 2 as the reason for the refusal.
    const std::vector<Case> cases = {
        {"stride 2 with the stride-1 layout", strideOneKernel, strideOneOrder, 2, 1, "wrong rearrangement"},
        {"stride 1 with the strided layout", stridedKernel, stridedOrder, 1, 1, "wrong rearrangement"},
        {"stride and dilation", stridedKernel, stridedOrder, 2, 2,
         "conv 1d stride != 1 && dilation != 1 is not optimized"},
    };
    for (const auto& c : cases) {
        const auto info =
            assertOf([&] { F::conv1dWithRearrangedKernel(x, c.kernel, c.order, b, c.stride, 0, 0.0f, c.dilation); });
        // Message, file and function are checked together, which ties the assertion to this
        // convolution and not to another that might fail on the same arguments.
        EXPECT_EQ(info.message, c.message) << c.what;
        EXPECT_EQ(info.file, "tolva_ml_operations_native") << c.what;
        EXPECT_EQ(info.function, "conv1dWithRearrangedKernel") << c.what;
    }
}
