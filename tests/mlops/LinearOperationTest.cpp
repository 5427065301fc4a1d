/*
 * Tests the functional form of the linear operation, weight * x + bias, with weight as [out, in].
 * It works through a hand-computed 2 by 2 example, compares a larger random case with a
 * double-precision sum, and runs a table of bad shapes. The expected messages show that errors
 * arise at three stages: input validation, the matrix product, and building the result tensor.
 */
#include <gtest/gtest.h>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/LinearOperation.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

TEST(FunctionalLinear, DocumentedValues) {
    const Tensor weight({1.0f, 2.0f, 3.0f, 4.0f}, {2, 2});
    const Tensor bias({10.0f, 20.0f}, {2});
    const Tensor x({1.0f, 1.0f}, {2});
    // Row sums plus bias: 1 + 2 + 10 = 13 and 3 + 4 + 20 = 27.
    Tensor y = F::linear(x, weight, bias);
    EXPECT_EQ(y.getShape(), ShapeType{2});
    EXPECT_EQ(y.data(), (std::vector<float>{13.0f, 27.0f}));

    // A default-constructed tensor means no bias, which leaves the plain row sums.
    y = F::linear(x, weight, Tensor());
    EXPECT_EQ(y.data(), (std::vector<float>{3.0f, 7.0f}));

    // The {1, 2} input is treated as the same vector, but the output keeps the leading 1.
    y = F::linear(Tensor({1.0f, 1.0f}, {1, 2}), weight, bias);
    EXPECT_EQ(y.getShape(), (ShapeType{1, 2}));
    EXPECT_EQ(y.data(), (std::vector<float>{13.0f, 27.0f}));
}

TEST(FunctionalLinear, MatchesDoubleReference) {
    const size_t out = 7;
    const size_t in = 13;
    const Tensor weight = randomTensor({out, in}, 11);
    const Tensor bias = randomTensor({out}, 12);
    const Tensor x = randomTensor({in}, 13);
    std::vector<double> expected(out);
    for (size_t o = 0; o < out; ++o) {
        double sum = bias.data()[o];
        for (size_t i = 0; i < in; ++i) {
            // The cast makes the product double as well, so the reference is not rounded to float
            // along the way.
            sum += double(weight.data()[o * in + i]) * x.data()[i];
        }
        expected[o] = sum;
    }
    expectNear(F::linear(x, weight, bias), {out}, expected, 1e-5);
}

TEST(FunctionalLinear, Errors) {
    const Tensor weight = randomTensor({2, 3}, 1);
    const Tensor bias({1.0f, 2.0f}, {2});
    struct Case {
        const char* what;
        Tensor input;
        Tensor weight;
        Tensor bias;
        std::string message;
    };
    const std::string shape = "validateLinearInput: Invalid input shape.";
    // The 1-D and 3-D weights hold six values like the valid {2, 3} one, so only their rank is
    // wrong. An empty weight is reported by the product, not by the shape check.
    const std::vector<Case> cases = {
        {"3-D input", randomTensor({1, 1, 3}, 2), weight, bias, shape},
        {"input length", randomTensor({2}, 2), weight, bias, shape},
        {"2-D input width", randomTensor({1, 2}, 2), weight, bias, shape},
        {"1-D weight", randomTensor({3}, 2), randomTensor({6}, 3), bias, shape},
        {"3-D weight", randomTensor({3}, 2), randomTensor({2, 3, 1}, 3), bias, shape},
        {"empty weight", randomTensor({3}, 2), Tensor(), bias, "TolvaBlas::matMul: matrices should not be empty."},
        // A bias of another length is refused, not read past its end.
        {"short bias", randomTensor({3}, 2), weight, Tensor({1.0f}, {1}),
         "TolvaBlas::matMul: incorrect bias matrix's dimensions."},
        {"long bias", randomTensor({3}, 2), weight, Tensor({1.0f, 2.0f, 3.0f}, {3}),
         "TolvaBlas::matMul: incorrect bias matrix's dimensions."},
        // One vector is multiplied: a batch of rows cannot be built from it.
        {"two rows", randomTensor({2, 3}, 2), weight, bias,
         "Tensor::Tensor: Tensor data doesn't correspond to it's shape."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::linear(c.input, c.weight, c.bias); }), c.message)
            << c.what;
    }
}
