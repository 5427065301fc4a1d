/*
 * Checks softmax, which overwrites the tensor it is given, along each dimension. Expected values
 * come from hand calculation or from a double-precision reference computed slice by slice. Since
 * the input is lost in the call, the tests that need it again work on copies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/Softmax.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

TEST(Softmax, DocumentedValues) {
    // exp(log 3) is 3, so the second row gives 1/4 and 3/4. Along dimension 0 the same pair
    // appears in the second column.
    const Tensor x({0.0f, 0.0f, 0.0f, std::log(3.0f)}, {2, 2});
    Tensor rows = x;
    F::softmax(rows, 1);
    expectNear(rows, {2, 2}, {0.5, 0.5, 0.25, 0.75}, 1e-7);
    Tensor columns = x;
    F::softmax(columns, 0);
    expectNear(columns, {2, 2}, {0.5, 0.25, 0.5, 0.75}, 1e-7);

    // Very negative values are shifted by the slice maximum along every dimension.
    const double high = 1.0 / (1.0 + std::exp(-1.0));
    // exp(-1000) underflows to zero in float and in double, so without the shift the division
    // would be 0/0.
    Tensor flat({-1000.0f, -1001.0f}, {2});
    F::softmax(flat, 0);
    expectNear(flat, {2}, {high, 1.0 - high}, 1e-7);
    Tensor column({-1000.0f, -1001.0f}, {2, 1});
    F::softmax(column, 0);
    expectNear(column, {2, 1}, {high, 1.0 - high}, 1e-7);
}

TEST(Softmax, EveryDimensionOfA3dTensor) {
    const ShapeType shape{3, 4, 5};
    const Tensor x = randomTensor(shape, 41);
    for (size_t d = 0; d < 3; ++d) {
        std::vector<double> expected(x.size());
        std::vector<size_t> strides{20, 5, 1};
        // For f = 37, index (1, 3, 2), and d = 1 the position along d is 37 / 5 % 4 = 3, so base
        // is 37 - 15 = 22, the first element of that slice.
        for (size_t f = 0; f < x.size(); ++f) {
            // The slice through f along d.
            const size_t base = f - (f / strides[d] % shape[d]) * strides[d];
            // This lies below every finite float, so the first element of the slice replaces it.
            double largest = -1e300;
            for (size_t k = 0; k < shape[d]; ++k) {
                largest = std::max(largest, double(x.data()[base + k * strides[d]]));
            }
            double sum = 0;
            for (size_t k = 0; k < shape[d]; ++k) {
                sum += std::exp(x.data()[base + k * strides[d]] - largest);
            }
            expected[f] = std::exp(x.data()[f] - largest) / sum;
        }
        Tensor y = x;
        F::softmax(y, d);
        expectNear(y, shape, expected, 1e-7);
    }
}

TEST(Softmax, DimensionOutOfRangeAndEmpty) {
    Tensor x = randomTensor({2, 3}, 1);
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::softmax(x, 2); }),
              "validateSoftmaxInput: invalid softmax dimension specified.");
    Tensor empty;
    // A default-constructed tensor is accepted with dimension 0 and stays empty.
    F::softmax(empty, 0);
    EXPECT_TRUE(empty.empty());
}
