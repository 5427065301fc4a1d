/*
 * Shared helpers for tests: seeded random tensors, comparison of tensors or vectors with expected
 * values, and capture of exceptions. messageOf turns an expected exception into its text, and
 * AssertFixture does the same for assertion exceptions, returning their details instead. When the
 * expected exception does not arrive, both record a failure and return an empty or default value,
 * so the calling test carries on.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blas/Tensor.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "support/TempDir.h"

namespace mlops_test {

using TOLVA::BLAS::ShapeType;
using TOLVA::BLAS::Tensor;

// Deterministic values in [-1, 1).
inline Tensor randomTensor(const ShapeType& shape, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // Values are drawn in flat order, so they depend on the seed and the element count: {2, 3} and
    // {6} with one seed hold the same numbers.
    Tensor t(shape);
    for (float& v : t.data()) {
        v = dist(gen);
    }
    return t;
}

// Element-wise comparison against a double-precision reference.
inline void expectNear(const Tensor& actual, const ShapeType& shape, const std::vector<double>& expected,
                       double tolerance) {
    // A fatal check ends only this helper, not the test that called it; it also keeps the loop
    // from indexing past the end.
    ASSERT_EQ(actual.getShape(), shape);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual.data()[i], expected[i], tolerance) << "at flat index " << i;
    }
}

// Unlike ==, this tells 0.0f from -0.0f and accepts two NaNs with equal bits.
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void expectBitExact(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(sameBits(actual[i], expected[i])) << "at " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

// Runs f and returns the text of the exception of type E it throws (fails the test otherwise).
template <typename E>
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        ADD_FAILURE() << "another exception type";
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Assertions write their dump under the current directory: keep it in a temporary one.
class AssertFixture : public ::testing::Test {
protected:
    // Must be declared before cwd, whose initializer uses it; members are destroyed in reverse
    // order, so cwd goes first.
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd{dir.path()};

    static TOLVA::COMMON::AssertInfo assertOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const TOLVA::COMMON::QimAssertException& e) {
            return e.getInfo();
        } catch (...) {
            ADD_FAILURE() << "another exception type";
            return {};
        }
        ADD_FAILURE() << "nothing thrown";
        return {};
    }
};

}  // namespace mlops_test
