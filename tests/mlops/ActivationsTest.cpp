/*
 * Compares the in-place activation functions with reference formulas in double precision, then
 * pins down exact results, shapes and refusals. Each function overwrites the tensor it is given,
 * so tests that need the input afterwards copy it first. Tolerances are used where the reference
 * is computed in double, and exact or bitwise comparison where the expected value is computed in
 * float the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "MlopsTestSupport.h"
#include "mlops/functional/native/Activations.h"

namespace F = TOLVA::nn::Functional;
using namespace mlops_test;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

// Pairs a function that changes a tensor in place with the scalar formula that each element must
// follow.
struct ElementWiseCase {
    const char* name;
    std::function<void(Tensor&)> apply;
    std::function<double(double)> reference;
};

}  // namespace

TEST(Activations, MatchDoublePrecisionFormulas) {
    // The references use double(0.1f) and double(0.7f) because the functions receive the rounded
    // floats; a plain 0.1 would add an error of its own. 1.5 and 3.0 are exact in both types.
    const std::vector<ElementWiseCase> cases = {
        {"relu", [](Tensor& t) { F::relu(t); }, [](double x) { return x > 0 ? x : 0.0; }},
        {"leakyRelu", [](Tensor& t) { F::leakyRelu(t, 0.1f); },
         [](double x) { return x > 0 ? x : x * double(0.1f); }},
        {"sigmoid", [](Tensor& t) { F::sigmoid(t); }, [](double x) { return 1.0 / (1.0 + std::exp(-x)); }},
        {"swish", [](Tensor& t) { F::swish(t); }, [](double x) { return x / (1.0 + std::exp(-x)); }},
        {"tanh", [](Tensor& t) { F::tanh(t); }, [](double x) { return std::tanh(x); }},
        {"elu", [](Tensor& t) { F::elu(t, 0.7f); },
         [](double x) { return x > 0 ? x : double(0.7f) * (std::exp(x) - 1.0); }},
        {"atan", [](Tensor& t) { F::atan(t, 1.5f, 3.0f); }, [](double x) { return 1.5 * std::atan(3.0 * x); }},
    };
    // Both signs, zero, values close to zero where cancellation shows, and +-30 where sigmoid and
    // tanh are flat.
    const std::vector<float> inputs = {-30.0f, -4.5f, -1.0f, -0.25f, -1e-3f, 0.0f, 1e-3f, 0.5f, 1.0f, 3.25f, 30.0f};
    for (const auto& c : cases) {
        Tensor t(std::vector<float>(inputs), {inputs.size()});
        c.apply(t);
        ASSERT_EQ(t.getShape(), ShapeType{inputs.size()}) << c.name;
        for (size_t i = 0; i < inputs.size(); ++i) {
            // The tolerance is absolute up to a magnitude of 1 and relative above it: 4e-7 for
            // sigmoid, but 30 * 4e-7 = 1.2e-5 for relu(30).
            const double expected = c.reference(inputs[i]);
            // Single-precision arithmetic: a few units in the last place.
            EXPECT_NEAR(t.data()[i], expected, 4e-7 * std::max(1.0, std::fabs(expected)))
                << c.name << "(" << inputs[i] << ")";
        }
        // A default tensor has shape {0}, and the functions must leave it that way.
        Tensor empty;
        c.apply(empty);
        EXPECT_TRUE(empty.empty()) << c.name;
        EXPECT_EQ(empty.getShape(), ShapeType{0}) << c.name;
    }
}

TEST(Activations, DocumentedValuesAndShapes) {
    Tensor r({-1.0f, 0.0f, 3.0f, std::numeric_limits<float>::quiet_NaN()}, {2, 2});
    F::relu(r);
    EXPECT_EQ(r.data(), (std::vector<float>{0.0f, 0.0f, 3.0f, 0.0f}));  // a NaN becomes 0
    EXPECT_EQ(r.getShape(), (ShapeType{2, 2}));

    Tensor l({-2.0f, 2.0f}, {2});
    F::leakyRelu(l, 0.1f);
    // The expected value is multiplied in float, so that it rounds as the function's result does
    // and can be compared exactly.
    EXPECT_EQ(l.data(), (std::vector<float>{-2.0f * 0.1f, 2.0f}));

    Tensor e({0.0f}, {1});
    F::elu(e, 1.0f);
    EXPECT_EQ(e.data()[0], 0.0f);

    Tensor a({1.0f}, {1});
    F::atan(a, 2.0f, 1.0f);
    EXPECT_EQ(a.data()[0], 2.0f * std::atan(1.0f));

    Tensor s({0.0f}, {1});
    F::sigmoid(s);
    // e^0 is exactly 1, so 1 / (1 + 1) has no rounding error.
    EXPECT_EQ(s.data()[0], 0.5f);
}

TEST(Glu, GatesFirstHalfBySigmoidOfSecondHalf) {
    // The values 1 and 2 are gated by zeros: sigmoid(0) = 0.5 gives 0.5 and 1, and the length
    // drops from 4 to 2.
    Tensor flat({1.0f, 2.0f, 0.0f, 0.0f}, {4});
    F::glu(flat);
    EXPECT_EQ(flat.getShape(), ShapeType{2});
    EXPECT_EQ(flat.data(), (std::vector<float>{0.5f, 1.0f}));

    // [2R, C]: rows 0..R-1 gated by rows R..2R-1.
    Tensor rows = randomTensor({4, 3}, 7);
    // Copied first, because glu overwrites the tensor and drops the gate rows.
    const std::vector<float> before = rows.data();
    F::glu(rows);
    ASSERT_EQ(rows.getShape(), (ShapeType{2, 3}));
    for (size_t i = 0; i < 6; ++i) {
        // The gate lies R * C = 2 * 3 = 6 elements after its value in row-major order.
        const double expected = double(before[i]) / (1.0 + std::exp(-double(before[i + 6])));
        EXPECT_NEAR(rows.data()[i], expected, 1e-6);
    }
}

TEST(Glu, OddFirstDimensionRefusedUnchanged) {
    Tensor t = randomTensor({3, 2}, 1);
    // The check has to come before any write, so a refused tensor keeps both data and shape.
    const Tensor before = t;
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { F::glu(t); }), "validateGluInput: Row size must be even.");
    EXPECT_EQ(t.data(), before.data());
    EXPECT_EQ(t.getShape(), before.getShape());
}

// swish and glu divide x by (e^-g + 1) once; multiplying by the rounded sigmoid
// instead differs in the last bit for many inputs.
TEST(Activations, GatedFormsDivideOnce) {
    const Tensor values = randomTensor({64}, 41);
    const Tensor gates = randomTensor({64}, 42);
    // Float throughout, with one rounding at the division; the operations must match the library's
    // for the bitwise comparison to hold.
    auto gated = [](float x, float g) { return x / (std::exp(-g) + 1.0f); };

    Tensor swished = values;
    F::swish(swished);
    std::vector<float> expected;
    for (const float v : values.data()) {
        // In swish each value is its own gate.
        expected.push_back(gated(v, v));
    }
    expectBitExact(swished.data(), expected);

    // glu expects values first and gates second in one tensor: 64 + 64 = 128 elements.
    std::vector<float> both = values.data();
    both.insert(both.end(), gates.data().begin(), gates.data().end());
    Tensor glued(std::move(both), {128});
    F::glu(glued);
    expected.clear();
    for (size_t i = 0; i < 64; ++i) {
        expected.push_back(gated(values.data()[i], gates.data()[i]));
    }
    expectBitExact(glued.data(), expected);
}
