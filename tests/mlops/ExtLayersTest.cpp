/*
 * Tests a linear layer over plain float vectors and a Matrix, and a sigmoid layer with the same
 * forward(input, output) form. forward resizes the caller's output vector, so the tests hand in
 * vectors of another length filled with stray values. The linear tests use a fixture because a
 * length mismatch there raises an assertion exception, whose dump belongs in a temporary
 * directory; the sigmoid reports empty input with a parameter exception.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MlopsTestSupport.h"
#include "containers/Matrix.h"
#include "mlops/layers/mlExt/SigmoidExt.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::Containers::Matrix;
using TOLVA::nn::SigmoidExt;
using TOLVA::nn::TolvaMlLinearExtLayer;

namespace {

std::vector<float> randomVector(size_t n, unsigned seed) { return randomTensor({n}, seed).data(); }

}  // namespace

class LinearExtLayer : public AssertFixture {};

TEST_F(LinearExtLayer, ComputesXWPlusB) {
    const size_t in = 17;
    const size_t out = 9;
    const Matrix w(in, out, randomVector(in * out, 141));  // inputs by outputs
    const std::vector<float> b = randomVector(out, 142);
    const std::vector<float> x = randomVector(in, 143);
    const TolvaMlLinearExtLayer layer(w, b);
    std::vector<float> y(5, 7.0f);
    layer.forward(x, y);
    // Fatal, because the loop below indexes y up to out.
    ASSERT_EQ(y.size(), out);
    for (size_t j = 0; j < out; ++j) {
        double sum = b[j];
        for (size_t i = 0; i < in; ++i) {
            sum += double(x[i]) * w.at(i, j);
        }
        EXPECT_NEAR(y[j], sum, 1e-5) << j;
    }
}

TEST_F(LinearExtLayer, ResizesOutputAndRefersToWeights) {
    Matrix w(3, 2, std::vector<float>{1, 2, 3, 4, 5, 6});
    const std::vector<float> b{0.5f, -0.5f};
    const TolvaMlLinearExtLayer layer(w, b);
    std::vector<float> y(5, 9.0f);
    // Column sums plus bias: 1 + 3 + 5 + 0.5 = 9.5 and 2 + 4 + 6 - 0.5 = 11.5. The old 9.0f values
    // must be overwritten, not added to.
    layer.forward({1, 1, 1}, y);
    EXPECT_EQ(y, (std::vector<float>{9.5f, 11.5f}));
    w.at(0, 0) = 101.0f;  // the layer reads the caller's matrix, not a copy
    // Only the first input is 1, so row 0 of the weights shows through: 101 + 0.5 and 2 - 0.5.
    layer.forward({1, 0, 0}, y);
    EXPECT_EQ(y, (std::vector<float>{101.5f, 1.5f}));
}

TEST_F(LinearExtLayer, InputOfWrongLengthIsABrokenInvariant) {
    const Matrix w(3, 2, std::vector<float>{1, 2, 3, 4, 5, 6});
    const std::vector<float> b{0, 0};
    const TolvaMlLinearExtLayer layer(w, b);
    for (const std::vector<float>& x : {std::vector<float>{1, 2}, std::vector<float>{1, 2, 3, 4}, std::vector<float>{}}) {
        // The length has to be checked before y is resized or written, so that y keeps its five
        // values on failure.
        std::vector<float> y{4, 4, 4, 4, 4};
        const auto info = assertOf([&] { layer.forward(x, y); });
        EXPECT_EQ(info.message, "TolvaMlLinearExtLayer::run: incorrect input dimensions.");
        EXPECT_EQ(info.file, "tolva_ml_linear_ext_layer");
        EXPECT_EQ(info.function, "forward");
        EXPECT_EQ(y, (std::vector<float>{4, 4, 4, 4, 4}));  // untouched
    }
}

TEST_F(LinearExtLayer, BiasLengthMustMatchColumns) {
    const Matrix w(3, 2, std::vector<float>{1, 2, 3, 4, 5, 6});
    // The matrix has two columns, so lengths 3, 1 and 0 are refused at construction, before
    // forward can run. An empty bias does not mean "no bias" for this layer.
    for (const std::vector<float>& b : {std::vector<float>{1, 2, 3}, std::vector<float>{1}, std::vector<float>{}}) {
        const auto info = assertOf([&] { TolvaMlLinearExtLayer layer(w, b); });
        EXPECT_EQ(info.message, "TolvaMlLinearExtLayer::TolvaMlLinearExtLayer: Incorrect input dimensions.");
        EXPECT_EQ(info.file, "tolva_ml_linear_ext_layer");
        EXPECT_EQ(info.function, "TolvaMlLinearExtLayer");
    }
}

TEST(SigmoidExtLayer, ValuesAndEmptyInput) {
    const SigmoidExt sigmoid;
    std::vector<float> y(3, 1.0f);
    sigmoid.forward({0.0f}, y);
    EXPECT_EQ(y, std::vector<float>{0.5f});

    const std::vector<float> x = randomVector(20, 151);
    sigmoid.forward(x, y);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(y[i], 1.0 / (1.0 + std::exp(-double(x[i]))), 1e-7);
    }

    // y holds 20 values at this point; empty input throws, yet y must have been emptied by then.
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { sigmoid.forward({}, y); }),
              "TolvaBlas::affectVectorBySigmoid: empty vector.");
    EXPECT_TRUE(y.empty());
}
