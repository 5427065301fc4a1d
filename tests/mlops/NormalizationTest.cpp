/*
 * Tests layer normalization and 1-D batch normalization, both of which overwrite their first
 * argument. For that reason the tests compute expected values, or take a copy, before the call.
 * Layer normalization is compared with a double-precision reference and, in a separate test, bit
 * for bit with a float loop. The error tests check messages and also whether the input was changed
 * before the refusal: layer normalization must leave it alone, while batch normalization works in
 * stages and may already have altered it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/Normalization.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

std::vector<double> layerNormReference(const Tensor& x, const Tensor& gamma, const Tensor& beta) {
    // gamma's element count sets the row length, so a {2, 5} gamma normalizes runs of 10 values.
    // x.size() must be a multiple of it.
    const size_t width = gamma.size();
    std::vector<double> out(x.size());
    for (size_t start = 0; start < x.size(); start += width) {
        double mean = 0;
        for (size_t c = 0; c < width; ++c) {
            mean += x.data()[start + c];
        }
        mean /= double(width);
        double variance = 0;
        for (size_t c = 0; c < width; ++c) {
            variance += (x.data()[start + c] - mean) * (x.data()[start + c] - mean);
        }
        variance /= double(width);
        for (size_t c = 0; c < width; ++c) {
            // The 1e-5 is added to the variance inside the root, which keeps the divisor above
            // zero for a constant row.
            out[start + c] =
                (x.data()[start + c] - mean) / std::sqrt(variance + 1e-5) * gamma.data()[c] + beta.data()[c];
        }
    }
    return out;
}

}  // namespace

TEST(LayerNorm, DocumentedRow) {
    Tensor x({1.0f, 2.0f, 3.0f}, {3});
    F::layerNorm(x, Tensor({1.0f, 1.0f, 1.0f}, {3}), Tensor({0.0f, 0.0f, 0.0f}, {3}));
    // The mean is 2 and the variance (1 + 0 + 1) / 3 = 2 / 3, so the outer values, one unit from
    // the mean, become about -1.22 and 1.22.
    const double s = 1.0 / std::sqrt(2.0 / 3.0 + 1e-5);
    expectNear(x, {3}, {-s, 0.0, s}, 1e-6);
}

TEST(LayerNorm, RowsOverTrailingDimensions) {
    // gamma [5] over [4, 5], and gamma [2, 5] over [3, 2, 5] (rows of 10 values).
    for (const ShapeType& gammaShape : {ShapeType{5}, ShapeType{2, 5}}) {
        ShapeType shape = gammaShape;
        shape.insert(shape.begin(), gammaShape.size() == 1 ? 4 : 3);
        Tensor x = randomTensor(shape, 21);
        const Tensor gamma = randomTensor(gammaShape, 22);
        const Tensor beta = randomTensor(gammaShape, 23);
        const std::vector<double> expected = layerNormReference(x, gamma, beta);
        F::layerNorm(x, gamma, beta);
        expectNear(x, shape, expected, 2e-5);
    }
}

// Single precision throughout, and (x - mean) divided by the deviation rather than
// multiplied by its reciprocal: the result is reproducible to the bit.
TEST(LayerNorm, SinglePrecisionBitExact) {
    Tensor x = randomTensor({8, 16}, 51);
    const Tensor gamma = randomTensor({16}, 52);
    const Tensor beta = randomTensor({16}, 53);
    std::vector<float> expected(x.data());
    for (size_t start = 0; start < expected.size(); start += 16) {
        float* row = expected.data() + start;
        float sum = 0.0f;
        for (size_t c = 0; c < 16; ++c) {
            // Float addition is not associative, so the left-to-right order is part of the
            // expected bits; so is the use of separate passes for the mean and the squares.
            sum += row[c];
        }
        const float mean = sum / 16.0f;
        float squares = 0.0f;
        for (size_t c = 0; c < 16; ++c) {
            squares += (row[c] - mean) * (row[c] - mean);
        }
        const float deviation = std::sqrt(squares / 16.0f + 1e-5f);
        for (size_t c = 0; c < 16; ++c) {
            // Division, scaling and shift must keep this order too. Overwriting row is possible
            // here because mean and deviation are already fixed.
            row[c] = (row[c] - mean) / deviation * gamma.data()[c] + beta.data()[c];
        }
    }
    F::layerNorm(x, gamma, beta);
    expectBitExact(x.data(), expected);
}

TEST(LayerNorm, Errors) {
    const std::string shapeMessage = "validateLayerNormInput: Invalid input shape.";
    Tensor x = randomTensor({3, 4}, 1);
    const Tensor before = x;
    EXPECT_EQ(messageOf<QimInvalidParameterException>(
                  [&] { F::layerNorm(x, randomTensor({5}, 2), randomTensor({5}, 3)); }),
              shapeMessage);
    // gamma may not have more dimensions than x: here 3 against 2.
    EXPECT_EQ(messageOf<QimInvalidParameterException>(
                  [&] { F::layerNorm(x, randomTensor({2, 3, 4}, 2), randomTensor({24}, 3)); }),
              shapeMessage);
    // beta is not checked by the validator, but one shorter than gamma would be read past its end.
    EXPECT_EQ(messageOf<QimInvalidParameterException>(
                  [&] { F::layerNorm(x, randomTensor({4}, 2), randomTensor({3}, 3)); }),
              "layerNorm: beta holds fewer values than gamma.");
    EXPECT_EQ(x.data(), before.data());
}

TEST(BatchNorm1D, MatchesDoubleReference) {
    const size_t n = 5;
    const size_t c = 3;
    const Tensor gamma = randomTensor({c}, 31);
    const Tensor beta = randomTensor({c}, 32);
    const Tensor mean = randomTensor({c}, 33);
    Tensor variance = randomTensor({c}, 34);
    for (float& v : variance.data()) {
        // Moves the values into the range 0.1 to 1.1, since a negative variance could not go under
        // the root.
        v = std::fabs(v) + 0.1f;
    }
    for (const bool withMean : {true, false}) {
        Tensor x = randomTensor({n, c}, 35);
        std::vector<double> expected(n * c);
        for (size_t i = 0; i < n * c; ++i) {
            // Parameters belong to columns, so element i uses those of column i % c; with c = 3, i
            // = 4 is row 1, column 1.
            const size_t k = i % c;
            const double centred = double(x.data()[i]) - (withMean ? mean.data()[k] : 0.0);
            expected[i] = centred / std::sqrt(double(variance.data()[k]) + 1e-5) * gamma.data()[k] + beta.data()[k];
        }
        // An empty mean tensor means that the input is not centred; division by the deviation,
        // scaling and shift still apply.
        F::batchNorm1D(x, gamma, beta, withMean ? mean : Tensor(), variance);
        expectNear(x, {n, c}, expected, 1e-5);
    }
}

TEST(BatchNorm1D, Errors) {
    const Tensor g = randomTensor({3}, 1);
    const Tensor v({1.0f, 1.0f, 1.0f}, {3});
    struct Case {
        const char* what;
        Tensor input;
        Tensor gamma;
        Tensor beta;
        Tensor mean;
        Tensor variance;
        std::string message;
        bool untouched;  // refused before the input is centred
    };
    // The messages trace the order of work: shape checks, subtraction of the mean, division by the
    // deviation, then scale and shift. A bad variance or gamma rank is noticed only after
    // centring, so x must not be reused after such an error.
    const std::vector<Case> cases = {
        {"3-D input", randomTensor({2, 3, 1}, 2), g, g, g, v,
         "validateBatchNorm1DInput: Input tensor must be two dimensional.", true},
        {"gamma count", randomTensor({2, 3}, 2), randomTensor({4}, 3), g, g, v,
         "validateBatchNorm1DInput: Wrong shape of the input tensor", true},
        {"mean length", randomTensor({2, 3}, 2), g, g, randomTensor({2}, 3), v,
         "TolvaBlas::vectorMinusVector: sizes of input vectors are not equal", true},
        {"2-D variance", randomTensor({2, 3}, 2), g, g, g, Tensor({1.0f, 1.0f, 1.0f}, {1, 3}),
         "TolvaBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.", false},
        {"variance length", randomTensor({2, 3}, 2), g, g, g, Tensor({1.0f, 1.0f}, {2}),
         "TolvaBlas::tensorElemWise2dDiv1d: Wrong tensor divisions shape.", false},
        {"2-D gamma", randomTensor({2, 3}, 2), randomTensor({1, 3}, 3), g, g, v,
         "TolvaBlas::tensorElemWise2dMult1dPlusB: Wrong tensor shape.", false},
        {"beta count", randomTensor({2, 3}, 2), g, randomTensor({2}, 3), g, v,
         "TolvaBlas::tensorElemWise2dMult1dPlusB: incorrect input dimensions.", false},
    };
    for (const auto& c : cases) {
        Tensor x = c.input;
        EXPECT_EQ(messageOf<QimInvalidParameterException>(
                      [&] { F::batchNorm1D(x, c.gamma, c.beta, c.mean, c.variance); }),
                  c.message)
            << c.what;
        // Compares in both directions: a false flag requires that x did change, which works
        // because the random mean is not all zeros.
        EXPECT_EQ(x.data() == c.input.data(), c.untouched) << c.what;
    }
}
