/*
 * Checks padding, dimension reordering and table lookup on small tensors. Accepted inputs are
 * compared by shape and row-major data, or element by element with an index rule worked out in the
 * test. Refused inputs go through messageOf, which pins both the exception type and its full text,
 * so rewording a message in the library breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "MlopsTestSupport.h"
#include "blas/TensorFunctions.h"
#include "mlops/functional/native/Embedding.h"
#include "mlops/functional/native/Reshaping.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimInvalidParameterException;

TEST(Pad, DocumentedShapes) {
    const Tensor x({1.0f, 2.0f, 3.0f, 4.0f}, {2, 2});
    // Pads come as {before, after} pairs starting with the last dimension, so {1, 0} puts one 9 in
    // front of each row and 2x2 becomes 2x3.
    const Tensor left = F::pad(x, {1, 0}, 9.0f);
    EXPECT_EQ(left.getShape(), (ShapeType{2, 3}));
    EXPECT_EQ(left.data(), (std::vector<float>{9, 1, 2, 9, 3, 4}));

    // The second pair belongs to the first dimension; the leading {0, 0} is needed to leave the
    // row length alone.
    const Tensor rows = F::pad(x, {0, 0, 1, 1}, 9.0f);
    EXPECT_EQ(rows.getShape(), (ShapeType{4, 2}));
    EXPECT_EQ(rows.data(), (std::vector<float>{9, 9, 1, 2, 3, 4, 9, 9}));

    EXPECT_EQ(F::pad(x, {}, 9.0f).data(), x.data());
}

TEST(Pad, EveryDimensionOfA3dTensor) {
    const Tensor x = randomTensor({2, 3, 4}, 51);
    // last: 1 before 2 after; middle: 0 before 1 after; first: 2 before 1 after.
    const Tensor y = F::pad(x, {1, 2, 0, 1, 2, 1}, -5.0f);
    // The extents are 2+2+1, 3+0+1 and 4+1+2. The assertion stops the test on a wrong shape,
    // because the loops below index by these numbers.
    ASSERT_EQ(y.getShape(), (ShapeType{5, 4, 7}));
    for (size_t i = 0; i < 5; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            for (size_t k = 0; k < 7; ++k) {
                const bool inside = i >= 2 && i < 4 && j < 3 && k >= 1 && k < 5;
                // The source is read only inside the copied block; outside it i - 2 or k - 1 could
                // wrap, as both are unsigned.
                const float expected = inside ? x.at({i - 2, j, k - 1}) : -5.0f;
                EXPECT_EQ(y.at({i, j, k}), expected) << i << "," << j << "," << k;
            }
        }
    }
}

TEST(Pad, Errors) {
    const Tensor x = randomTensor({2, 2}, 1);
    const std::string message =
        "validatePadInput: Padding dimensions are incorrect. Use {startDim[N]Pad, endDim[N]Pad, startDim[N-1]Pad, "
        "endDim[N-1]Pad, ...}";
    // Three values do not form pairs, and six describe three dimensions of a tensor that has two.
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::pad(x, {1, 1, 1}, 0.0f); }), message);
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::pad(x, {1, 1, 1, 1, 1, 1}, 0.0f); }), message);
    // An extent that wraps around would let the copy write outside the result.
    const size_t huge = std::numeric_limits<size_t>::max();
    // In size_t arithmetic 2 + huge + 1 wraps back to 2, an extent that looks perfectly valid, so
    // the overflow has to be noticed while the sum is formed.
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::pad(x, {huge, 1}, 0.0f); }),
              "Tensor::resize: Tensor shape is too large.");
}

TEST(Rearrange, PermutesDimensions) {
    const Tensor x = randomTensor({2, 3, 4}, 61);
    // Entry n of the order names the source dimension that becomes result dimension n, so {2, 0,
    // 1} turns 2x3x4 into 4x2x3.
    const Tensor y = F::rearrange(x, {2, 0, 1});
    ASSERT_EQ(y.getShape(), (ShapeType{4, 2, 3}));
    for (size_t i = 0; i < 2; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(y.at({k, i, j}), x.at({i, j, k}));
            }
        }
    }
    // Every permutation of a 4-D tensor against the index rule.
    const Tensor z = randomTensor({2, 3, 1, 4}, 62);
    // The order must start ascending: next_permutation returns false after the last arrangement,
    // so only a sorted start visits all 24.
    std::vector<size_t> order{0, 1, 2, 3};
    do {
        const Tensor p = F::rearrange(z, order);
        for (size_t f = 0; f < z.size(); ++f) {
            const auto source = z.getIndex(f);
            TOLVA::BLAS::IndexType target(4);
            for (size_t i = 0; i < 4; ++i) {
                target[i] = source[order[i]];
            }
            ASSERT_EQ(p.at(target), z.data()[f]);
        }
    } while (std::next_permutation(order.begin(), order.end()));

    const Tensor m({1, 2, 3, 4, 5, 6}, {2, 3});
    const Tensor t = F::rearrange(m, {1, 0});
    EXPECT_EQ(t.getShape(), (ShapeType{3, 2}));
    EXPECT_EQ(t.data(), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(F::rearrange(m, {0, 1}).data(), m.data());
}

TEST(Rearrange, InvalidOrders) {
    const Tensor x = randomTensor({2, 3, 4}, 1);
    // In turn: a repeated dimension, one too few, one out of range and one too many.
    for (const std::vector<size_t>& order : {std::vector<size_t>{0, 0, 1}, std::vector<size_t>{0, 1},
                                             std::vector<size_t>{0, 1, 3}, std::vector<size_t>{0, 1, 2, 3}}) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::rearrange(x, order); }),
                  "validateRearrangeInput: Invalid rearrangement order.");
    }
}

TEST(Embedding, LooksUpTruncatedRows) {
    const Tensor table({0, 1, 10, 11, 20, 21}, {3, 2});
    // The result takes the shape of the indices followed by the row width: {1, 2} with rows of 2
    // gives {1, 2, 2}.
    const Tensor y = F::embedding(Tensor({1.0f, 0.0f}, {1, 2}), table);
    EXPECT_EQ(y.getShape(), (ShapeType{1, 2, 2}));
    EXPECT_EQ(y.data(), (std::vector<float>{10, 11, 0, 1}));
    // 2.7 selects row 2; rounding would ask for row 3, which a three-row table does not have.
    EXPECT_EQ(F::embedding(Tensor({2.7f}, {1}), table).data(), (std::vector<float>{20, 21}));
}

TEST(Embedding, IndicesOutsideTheTableAreRefused) {
    const Tensor table({0, 1, 10, 11, 20, 21}, {3, 2});
    // At or beyond the row count, negative or NaN: never read outside the table.
    for (const float index : {3.0f, 1e30f, -0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(messageOf<QimException>([&] { F::embedding(Tensor({0.0f, index}, {2}), table); }),
                  "Tensor::calcOffset: out of range access.")
            << index;
    }
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::embedding(Tensor({0.0f}, {1}), Tensor({1, 2}, {2})); }),
              "embedding: the table must be two dimensional.");
}
