/*
 * Checks the vector and matrix backends on small inputs whose results can be worked out by hand.
 * Results are compared exactly where the arithmetic allows it and within a tolerance where a
 * function rounds, while special values go through a helper that also tells the sign of a zero.
 * Each test creates its own backend object, but output buffers are reused within a test, so a call
 * has to overwrite what the one before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "blas/NonOptimizedVectorExtOps.h"
#include "blas/NonOptimizedVectorOps.h"
#include "blas/OpenBlasMatrixOps.h"

using namespace TOLVA::BLAS;
using Complex = std::complex<float>;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Equal as values, with NaN equal to NaN and zeros compared with their signs.
bool same(float a, float b) {
    // NaN compares unequal even to itself and needs its own branch; below, == alone would accept
    // -0 for +0, hence the sign test.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

TEST(VectorOps, ElementWiseLoopsAndDotProduct) {
    NonOptimizedVectorOps ops;
    const float a[] = {1, -2, 3};
    const float b[] = {4, 5, -6};
    float out[3];
    ops.blasVsSqr(a, 3, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, 4, 9}));
    ops.blasVsAdd(3, a, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{5, 3, -3}));
    ops.blasVsSub(3, a, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{-3, -7, 9}));
    ops.blasVsMul(3, a, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{4, -10, -18}));
    ops.blasVsDiv(3, a, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.25f, -0.4f, -0.5f}));

    // Products in single precision, summed in double: 1e8 + 1 - 1e8 stays 1.
    const float big[] = {1e8f, 1, -1e8f};
    const float ones[] = {1, 1, 1};
    double result = -1;
    // Floats near 1e8 are 8 apart, so a single-precision sum would lose the 1 and end at 0.
    ops.blasSdot(3, big, 1, ones, 1, &result);
    EXPECT_EQ(result, 1.0);
    // A negative step walks back from the pointer passed in, so the caller points at the first
    // element to use. The usual BLAS convention would take the lowest address instead.
    ops.blasSdot(2, a, 2, b + 2, -1, &result);  // a[0]*b[2] + a[2]*b[1]
    EXPECT_EQ(result, -6.0 + 15.0);
    // An empty product must store 0 over the 9 left by the previous call.
    ops.blasSdot(0, a, 1, b, 1, &result);
    EXPECT_EQ(result, 0.0);
}

TEST(VectorExtOps, MeanAndRemainder) {
    NonOptimizedVectorExtOps ops;
    const float mixed[] = {1e8f, 1, -1e8f};
    EXPECT_EQ(ops.vectorMean(mixed, 3), 1.0f / 3.0f);  // a float sum would give 0
    const float small[] = {1, 2, 4};
    EXPECT_EQ(ops.vectorMean(small, 3), 7.0f / 3.0f);

    struct Case {
        float a, b, expected;
    };
    // The result takes the sign of the divisor, unlike C's fmod: fmod(-1, 3) is -1, and adding 3
    // gives 2; fmod(-5.5, 2) is -1.5, and adding 2 gives 0.5.
    for (const Case& c : {Case{-1, 3, 2}, Case{1, -3, -2}, Case{5.5f, 2, 1.5f}, Case{-5.5f, 2, 0.5f}, Case{6, 3, 0},
                          Case{-6, 3, 0}}) {
        // The zero rows require +0, whereas fmod(-6, 3) is -0, so the sign check matters here.
        EXPECT_TRUE(same(ops.torchRemainder(c.a, c.b), c.expected)) << c.a << " rem " << c.b;
    }
    EXPECT_TRUE(std::isnan(ops.torchRemainder(1, kNan)));
}

TEST(VectorExtOps, ActivationsWithSpecialValues) {
    NonOptimizedVectorExtOps ops;
    // The sigmoid checks below address these inputs by index, so new values belong at the end, and
    // the expected lists must grow with them.
    const std::vector<float> x{-0.5f, -0.0f, 0.0f, 2.0f, kNan, -kInf, kInf, 1000.0f, -1000.0f, 20.0f};
    std::vector<float> out(x.size());

    ops.affectVectorByRelu(x.data(), x.size(), out.data());
    // Negative zero keeps its sign and NaN passes through, so an implementation that replaces NaN
    // by 0 fails here.
    const std::vector<float> relu{0, -0.0f, 0, 2, kNan, 0, kInf, 1000, 0, 20};
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_TRUE(same(out[i], relu[i])) << "relu of " << x[i] << " gave " << out[i];
    }

    ops.affectVectorByTanh(x.data(), x.size(), out.data());
    // tanh(20) differs from 1 by about 1e-17, far less than a float can show, so exactly 1 is
    // expected.
    const std::vector<float> tanh{std::tanh(-0.5f), 0, 0, std::tanh(2.0f), kNan, -1, 1, 1, -1, 1};
    for (size_t i = 0; i < x.size(); ++i) {
        // Moderate inputs may be off by rounding; NaN, infinities and saturated values must match
        // exactly.
        if (std::isfinite(x[i]) && std::fabs(x[i]) < 10) {
            EXPECT_NEAR(out[i], tanh[i], 1e-7) << "tanh of " << x[i];
        } else {
            // Magnitudes are compared first and the product then checks that the signs agree. NaN
            // needs the separate test because NaN >= 0 is false.
            EXPECT_TRUE(same(std::fabs(out[i]), std::fabs(tanh[i])) && (std::isnan(out[i]) || out[i] * tanh[i] >= 0))
                << "tanh of " << x[i] << " gave " << out[i];
        }
    }

    ops.affectVectorBySigmoid(x.data(), x.size(), out.data());
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], static_cast<float>(1.0 / (1.0 + std::exp(-2.0))));
    EXPECT_TRUE(std::isnan(out[4]));
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_EQ(out[6], 1.0f);
    // Computing e^x / (1 + e^x) directly would overflow for 1000 and give NaN; the exact 1 rules
    // that out.
    EXPECT_EQ(out[7], 1.0f);
    EXPECT_EQ(out[8], 0.0f);

    const float a[] = {-1, 2};
    const float b[] = {10, 10};
    // The negative -1 is clipped before the addition: 0 + 10 = 10, while 2 + 10 = 12.
    ops.affectVecAByReluAddVecB(a, 2, b, out.data());
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 12.0f);
}

TEST(VectorExtOps, WeightedSumsAndScalars) {
    NonOptimizedVectorExtOps ops;
    const float a[] = {1.5f, -3, 7};
    const float b[] = {2, 4, -8};
    float out[3];
    // The coefficient z weighs the inputs as z * a + (1 - z) * b, so 1 must return a exactly and 0
    // must return b.
    ops.vectorSymmetricSumWithCoefficient(a, 3, 1.0f, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(a, a + 3));
    ops.vectorSymmetricSumWithCoefficient(a, 3, 0.0f, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(b, b + 3));
    // One coefficient per element: the last gives 0.5 * 7 + 0.5 * -8 = -0.5.
    const float z[] = {1, 0, 0.5f};
    ops.vectorSymmetricSumWithCoefficient(a, 3, z, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1.5f, 4, -0.5f}));
    // Here the input is scaled by 1 - z, not by z: the coefficients 1, 0 and 0.5 become 0, 1 and
    // 0.5.
    ops.vectorMulBySymmetricCoefficient(a, 3, z, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, -3, 3.5f}));
    ops.vectorMulBySymmetricCoefficient(a, 3, 0.25f, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1.125f, -2.25f, 5.25f}));
    ops.vectorPlusScalar(a, 3, 1, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2.5f, -2, 8}));
    const short s[] = {-2, 3};
    ops.vectorMulVector(s, 2, b, out);
    EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{-4, 12}));
    float untouched = 42;
    ops.vectorMulScalar(a, 0, 2, &untouched);  // n = 0 writes nothing
    EXPECT_EQ(untouched, 42.0f);
}

TEST(VectorExtOps, ComplexValuesIncludingInfinities) {
    NonOptimizedVectorExtOps ops;
    struct Case {
        Complex a, b, expected;
    };
    // The plain formula gives (1*3 - 2*(-4), 1*(-4) + 2*3) = (11, 2) in the first row. Infinities
    // are recovered only when both parts come out NaN; in the fourth row just the real part does,
    // from inf * 0, so it stays NaN beside an infinite imaginary part.
    const std::vector<Case> cases = {
        {{1, 2}, {3, -4}, {11, 2}},
        {{kInf, kInf}, {1, 0}, {kInf, kInf}},    // both parts NaN by the formula
        {{kInf, 0}, {kNan, kNan}, {kNan, kNan}},  // nothing finite to scale the infinity by
        {{kInf, 1}, {0, 1}, {kNan, kInf}},
        {{1, 1}, {kInf, kNan}, {kInf, kInf}},
        {{kNan, 1}, {2, 0}, {kNan, kNan}},      // no infinity involved: stays NaN
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Complex out;
        ops.vectorMulVector(&cases[i].a, 1, &cases[i].b, &out);
        // The reference: the language's own complex multiplication, which recovers infinities.
        const Complex reference = cases[i].a * cases[i].b;
        EXPECT_TRUE(same(out.real(), reference.real()) && same(out.imag(), reference.imag()))
            << "case " << i << " gave " << out << " and the reference " << reference;
        {
            // The expected column is used only for which parts are infinite; the values themselves
            // are compared with the reference above.
            EXPECT_TRUE(std::isinf(out.real()) == std::isinf(cases[i].expected.real()) &&
                        std::isinf(out.imag()) == std::isinf(cases[i].expected.imag()))
                << "case " << i << " gave " << out;
        }
    }

    const Complex x[] = {{0, static_cast<float>(M_PI)}, {-1, 0}};
    Complex e[2];
    ops.vectorExponent(x, 2, e);
    // e^(i*pi) is -1, but pi rounded to float leaves a tiny imaginary part, hence the tolerance.
    EXPECT_NEAR(e[0].real(), -1.0f, 1e-6);
    EXPECT_NEAR(e[0].imag(), 0.0f, 1e-6);
    float angle[2];
    ops.vectorAngle(x, 2, angle);
    EXPECT_FLOAT_EQ(angle[0], static_cast<float>(M_PI / 2));
    // The imaginary part of the second value is +0, which puts the angle at +pi; with -0 it would
    // be -pi.
    EXPECT_FLOAT_EQ(angle[1], static_cast<float>(M_PI));
    Complex sum[2];
    ops.vectorPlusVector(x, 2, x, sum);
    EXPECT_EQ(sum[1], Complex(-2, 0));
    const float scale[] = {2, -1};
    ops.vectorMulVector(x, 2, scale, sum);
    // -1 * -1 = 1 and 0 * -1 = -0; complex equality treats both zeros alike.
    EXPECT_EQ(sum[1], Complex(1, -0.0f));
}

TEST(MatrixOps, LeadingDimensionEdgesReachTheLibrary) {
    OpenBlasMatrixOps ops;
    using Ops = IBlasMatrixOps;
    const float a[] = {1, 2, 3, 4, 5, 6};
    const float x[] = {1, 1, 1};
    float y[2] = {7, 7};
    // With no columns the smallest leading dimension allowed is 1, so this call must not be
    // refused.
    EXPECT_NO_THROW(ops.sgemv(Ops::RowMajor, Ops::NoTrans, 2, 0, 1, a, 1, x, 1, y));  // n = 0, lda = 1 passes
    ops.sgemv(Ops::RowMajor, Ops::NoTrans, 2, 3, 1, a, 3, x, 0, y);
    // The row sum is 1 + 2 + 3 = 6; a result of 13 would mean that the old 7 in y had been added.
    EXPECT_EQ(y[0], 6.0f);
    EXPECT_EQ(y[1], 15.0f);
    ops.sgemv(Ops::ColMajor, Ops::NoTrans, 2, 3, 1, a, 2, x, 0, y);  // columns {1,2}, {3,4}, {5,6}
    EXPECT_EQ(y[0], 9.0f);
    EXPECT_EQ(y[1], 12.0f);

    // A 2x3 block of a 2x4 row-major storage (ldc 4 leaves the last column alone).
    const float b[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float c[8] = {0, 0, 0, -1, 0, 0, 0, -1};
    // b is the identity, so the product is a itself, and each -1 shows that the gap between rows
    // was not written.
    ops.sgemm(Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 3, 3, 1, a, 3, b, 3, 0, c, 4);
    EXPECT_EQ(std::vector<float>(c, c + 8), (std::vector<float>{1, 2, 3, -1, 4, 5, 6, -1}));
}
