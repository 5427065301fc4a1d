/*
 * Checks a 1-D transposed convolution whose kernel is laid out as [K, Cout, Cin]. A small
 * hand-computed case comes first, then a sweep over strides and paddings against a reference that
 * scatters input values into the output, then a table of refused arguments with their exact
 * messages. The reference also derives the output length, which the sweep uses as the expected
 * shape.
 */
#include <gtest/gtest.h>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/ConvTranspose1d.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

// Scatter form: input position l and tap p feed output l * stride + p - padding, in double.
std::vector<double> transposedReference(const Tensor& x, const Tensor& k, const Tensor& b, size_t stride,
                                        size_t padding, size_t& outLength) {
    const size_t cin = x.getShape()[0];
    const size_t length = x.getShape()[1];
    const size_t taps = k.getShape()[0];
    const size_t cout = k.getShape()[1];
    // Unsigned arithmetic: the result must stay at least 1, so callers rule out larger paddings
    // beforehand. Length 6, 4 taps, stride 2 and padding 1 give 2 * 5 + 4 - 2 = 12.
    outLength = stride * (length - 1) + taps - 2 * padding;
    std::vector<double> y(cout * outLength);
    for (size_t o = 0; o < cout; ++o) {
        for (size_t q = 0; q < outLength; ++q) {
            y[o * outLength + q] = b.data()[o];
        }
        for (size_t l = 0; l < length; ++l) {
            for (size_t p = 0; p < taps; ++p) {
                // Signed, because padding cuts positions off the front: with padding 2, l = 0 and
                // p = 0 give q = -2, which is skipped. Positions past the end are cut the same
                // way.
                const long q = long(l * stride + p) - long(padding);
                if (q < 0 || q >= long(outLength)) {
                    continue;
                }
                for (size_t i = 0; i < cin; ++i) {
                    y[o * outLength + size_t(q)] += double(k.at({p, o, i})) * x.at({i, l});
                }
            }
        }
    }
    return y;
}

}  // namespace

TEST(ConvTranspose1d, DocumentedValues) {
    const Tensor x({1, 1}, {1, 2});
    const Tensor k({1, 1}, {2, 1, 1});
    const Tensor b({0}, {1});
    // The two inputs land on outputs 0-1 and 2-3 without overlap, hence four ones from a length of
    // 2 * 1 + 2 = 4; padding 1 then trims one value from either end.
    const Tensor y = F::convTranspose1dWithRearrangedKernel(x, k, b, 2, 0);
    EXPECT_EQ(y.getShape(), (ShapeType{1, 4}));
    EXPECT_EQ(y.data(), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(F::convTranspose1dWithRearrangedKernel(x, k, b, 2, 1).data(), (std::vector<float>{1, 1}));
}

TEST(ConvTranspose1d, MatchesDoubleReference) {
    const Tensor x = randomTensor({3, 6}, 101);
    const Tensor k = randomTensor({4, 2, 3}, 102);  // [K, Cout, Cin]
    const Tensor b = randomTensor({2}, 103);
    // Strides below, at and above the kernel length; paddings up to beyond the kernel.
    for (const size_t stride : {1, 2, 3, 4, 5}) {
        for (const size_t padding : {0, 1, 2, 3, 5}) {
            // Leaves out combinations with no output, for which the reference length would wrap.
            // Only stride 1 with padding 5 is affected: 10 >= 1 * 5 + 4.
            if (2 * padding >= stride * 5 + 4) {
                continue;
            }
            size_t outLength = 0;
            const std::vector<double> expected = transposedReference(x, k, b, stride, padding, outLength);
            expectNear(F::convTranspose1dWithRearrangedKernel(x, k, b, stride, padding), {2, outLength}, expected,
                       1e-5);
        }
    }
}

TEST(ConvTranspose1d, Errors) {
    const Tensor x = randomTensor({3, 2}, 1);
    const Tensor b = randomTensor({2}, 2);
    const std::string shapes =
        "validateConvTranspose1dWithRearrangedKernelInput: inconsistency between input, kernel and bias shapes.";
    struct Case {
        const char* what;
        Tensor kernel;
        Tensor bias;
        size_t stride;
        size_t padding;
        std::string message;
    };
    // At stride 1 the length before padding is 1 * 1 + 2 = 3. Doubling the huge padding wraps to 0
    // in size_t, so a check based on 2 * padding alone would accept it.
    const std::vector<Case> cases = {
        {"input channels", randomTensor({2, 2, 4}, 3), b, 1, 0, shapes},
        {"output channels", randomTensor({2, 3, 3}, 3), b, 1, 0, shapes},
        {"2-D kernel", randomTensor({2, 6}, 3), b, 1, 0, shapes},
        {"stride 0", randomTensor({2, 2, 3}, 3), b, 0, 0, "convTranspose1dWithRearrangedKernel: stride must not be zero."},
        // Output length 1 * 1 + 2 - 2 * 2 < 1: nothing left between the two paddings.
        {"padding", randomTensor({2, 2, 3}, 3), b, 1, 2,
         "convTranspose1dWithRearrangedKernel: padding leaves no output."},
        {"huge padding", randomTensor({2, 2, 3}, 3), b, 1, SIZE_MAX / 2 + 1,
         "convTranspose1dWithRearrangedKernel: padding leaves no output."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>(
                      [&] { F::convTranspose1dWithRearrangedKernel(x, c.kernel, c.bias, c.stride, c.padding); }),
                  c.message)
            << c.what;
    }
}
