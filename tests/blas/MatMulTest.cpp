/*
 * Checks matMul of the TolvaBlas facade in two ways. With the default back-ends, results are
 * compared with a plain triple loop over random shapes and with one hand-worked product. With a
 * recording matrix back-end in place, nothing is multiplied, and the tests read which routine was
 * called, with which flags, sizes and pointers. The recorder stays shared between test and facade,
 * so its list of calls can be read once matMul returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "blas/BlasOpsFactory.h"
#include "blas/NonOptimizedVectorExtOps.h"
#include "blas/TolvaBlas.h"

using namespace TOLVA::BLAS;

namespace {

// Each call advances the caller's generator, so the values depend on the order of calls as well as
// on the seed.
std::vector<float> randomValues(std::mt19937& rng, size_t n) {
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

// Element (i, j) of op(M) for a row-major rows x cols matrix M.
float opAt(const std::vector<float>& mat, size_t cols, bool trans, size_t i, size_t j) {
    // cols is the column count of the stored matrix, not of op(M). For a stored 2x3 matrix read
    // transposed, element (2, 1) is mat[1 * 3 + 2], the last of the six values.
    return trans ? mat[j * cols + i] : mat[i * cols + j];
}

// One record serves both routines. For sgemv, b holds the vector x and c the result y, while k,
// ldb and ldc stay 0. Records are filled by position, so reordering the fields changes the meaning
// of every braced initialiser below.
struct Call {
    bool gemm = false;
    IBlasMatrixOps::MatrixLayout layout{};
    IBlasMatrixOps::MatrixTranspose transA{};
    IBlasMatrixOps::MatrixTranspose transB{};
    size_t m = 0, n = 0, k = 0, lda = 0, ldb = 0, ldc = 0;
    float alpha = 0, beta = 0;
    const float* a = nullptr;
    const float* b = nullptr;
    float* c = nullptr;
};

// Records what the facade asks of the matrix back-end instead of computing it.
class RecordingMatrixOps : public IBlasMatrixOps {
public:
    void sgemv(MatrixLayout layout, MatrixTranspose trans, size_t m, size_t n, float alpha, const float* a, size_t lda,
               const float* x, float beta, float* y) override {
        // sgemv has no second matrix, so NoTrans and the zeros are fillers that keep the later
        // values in their positions.
        calls.push_back({false, layout, trans, NoTrans, m, n, 0, lda, 0, 0, alpha, beta, a, x, y});
    }
    void sgemm(MatrixLayout layout, MatrixTranspose transA, MatrixTranspose transB, size_t m, size_t n, size_t k,
               float alpha, const float* a, size_t lda, const float* b, size_t ldb, float beta, float* c,
               size_t ldc) override {
        calls.push_back({true, layout, transA, transB, m, n, k, lda, ldb, ldc, alpha, beta, a, b, c});
    }
    // Grows by one record per call, in call order. It is public so that tests can clear it between
    // cases.
    std::vector<Call> calls;
};

}  // namespace

TEST(MatMul, MatchesNaiveProductOverShapesTransposesAndBias) {
    const auto blas = TolvaBlas::create();
    // The fixed seed makes every run draw the same shapes and values, so a failing trial can be
    // repeated.
    std::mt19937 rng(5);
    std::uniform_int_distribution<size_t> extent(1, 33);
    for (int trial = 0; trial < 400; ++trial) {
        // Every fourth trial has one output row, every fourth one output column.
        const size_t m = trial % 4 == 1 ? 1 : extent(rng);
        const size_t n = trial % 4 == 2 ? 1 : extent(rng);
        const size_t k = extent(rng);
        // The flags change every 4, 8 and 16 trials while the shape kind cycles within each 4, so
        // 32 consecutive trials cover each mix of shape kind, transposes and bias.
        const bool transA = (trial / 4) % 2 == 1;
        const bool transB = (trial / 8) % 2 == 1;
        const bool withBias = (trial / 16) % 2 == 1;
        // The stored shape is the reverse of the op shape when transposed: with m = 2, k = 3 and
        // transA, A is stored as 3x2.
        const size_t rowsA = transA ? k : m, colsA = transA ? m : k;
        const size_t rowsB = transB ? n : k, colsB = transB ? k : n;
        const auto a = randomValues(rng, rowsA * colsA);
        const auto b = randomValues(rng, rowsB * colsB);
        const auto bias = randomValues(rng, m * n);
        // 99 lies outside the possible results, whose size is at most k + 1 = 34, so old output
        // leaking into a product without bias shows up.
        std::vector<float> out(m * n, 99.0f);
        blas->matMul(a.data(), rowsA, colsA, transA, b.data(), rowsB, colsB, transB, withBias ? bias.data() : nullptr,
                     m, n, out.data(), m, n);
        for (size_t i = 0; i < m; ++i) {
            for (size_t j = 0; j < n; ++j) {
                double expected = withBias ? bias[i * n + j] : 0.0;
                for (size_t p = 0; p < k; ++p) {
                    // Summing in double keeps the reference's own rounding far below the
                    // tolerance.
                    expected += static_cast<double>(opAt(a, colsA, transA, i, p)) * opAt(b, colsB, transB, p, j);
                }
                // The tolerance grows with the k products and the bias that are added: 2e-5 for k
                // = 1, 3.4e-4 for k = 33.
                ASSERT_NEAR(out[i * n + j], expected, 1e-5 * static_cast<double>(k + 1))
                    << m << "x" << k << " by " << k << "x" << n << " transA " << transA << " transB " << transB
                    << " bias " << withBias << " at " << i << "," << j;
            }
        }
    }
}

TEST(MatMul, BiasThatIsTheOutputAccumulates) {
    const auto blas = TolvaBlas::create();
    const std::vector<float> a{1, 2, 3, 4};  // 2x2
    const std::vector<float> b{1, 0, 0, 1};  // identity
    std::vector<float> out{10, 20, 30, 40};
    // Multiplying by the identity leaves a unchanged, so each output is its old value plus a's
    // element, as in 10 + 1 = 11. Small integers are exact in float, which allows EXPECT_EQ.
    blas->matMul(a.data(), 2, 2, false, b.data(), 2, 2, false, out.data(), 2, 2, out.data(), 2, 2);
    EXPECT_EQ(out, (std::vector<float>{11, 22, 33, 44}));
}

TEST(MatMul, DispatchesToSgemvOrSgemmWithTheirFlagsAndLeadingDimensions) {
    const auto recorder = std::make_shared<RecordingMatrixOps>();
    // Only the matrix back-end is replaced. Copying the bias still works on real memory, so the
    // buffers must have their full sizes.
    const auto blas = TolvaBlas::create(recorder, createBlasVectorOps(), std::make_shared<NonOptimizedVectorExtOps>());
    ASSERT_TRUE(blas);
    using Ops = IBlasMatrixOps;
    // The largest B in the table is 3x4 and the largest output 2x4, hence 12 and 8.
    std::vector<float> a(12), b(12), bias(8), out(8);

    struct Case {
        size_t rowsA, colsA;
        bool transA;
        size_t rowsB, colsB;
        bool transB;
        size_t rowsOut, colsOut;
        bool withBias;
        Call expected;
    };
    // For sgemv, m and n are the stored dimensions of its matrix, so a transposed 3x2 matrix is
    // listed as 3, 2. For sgemm they are the output's dimensions, with k as the inner one. Each
    // expected record ends at beta, leaving its pointers null, because pointers are compared
    // separately.
    const std::vector<Case> cases = {
        // 1x3 by 3x2: one output row, B's matrix-vector product with B transposed.
        {1, 3, false, 3, 2, false, 1, 2, false, {false, Ops::RowMajor, Ops::Trans, Ops::NoTrans, 3, 2, 0, 2, 0, 0, 1, 0}},
        // 1x3 by op(2x3): B stored transposed, so no transpose for sgemv.
        {1, 3, false, 2, 3, true, 1, 2, true, {false, Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 3, 0, 3, 0, 0, 1, 1}},
        // op(3x1) by 3x2: transA still gives one output row.
        {3, 1, true, 3, 2, false, 1, 2, false, {false, Ops::RowMajor, Ops::Trans, Ops::NoTrans, 3, 2, 0, 2, 0, 0, 1, 0}},
        // 2x3 by 3x1: one output column, A's matrix-vector product.
        {2, 3, false, 3, 1, false, 2, 1, false, {false, Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 3, 0, 3, 0, 0, 1, 0}},
        {3, 2, true, 3, 1, false, 2, 1, true, {false, Ops::RowMajor, Ops::Trans, Ops::NoTrans, 3, 2, 0, 2, 0, 0, 1, 1}},
        // 1x1 output: the one-row rule wins.
        {1, 3, false, 3, 1, false, 1, 1, false, {false, Ops::RowMajor, Ops::Trans, Ops::NoTrans, 3, 1, 0, 1, 0, 0, 1, 0}},
        // 2x3 by 3x4: sgemm with lda 3, ldb 4, ldc 4.
        {2, 3, false, 3, 4, false, 2, 4, false, {true, Ops::RowMajor, Ops::NoTrans, Ops::NoTrans, 2, 4, 3, 3, 4, 4, 1, 0}},
        {3, 2, true, 4, 3, true, 2, 4, true, {true, Ops::RowMajor, Ops::Trans, Ops::Trans, 2, 4, 3, 2, 3, 4, 1, 1}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        recorder->calls.clear();
        blas->matMul(a.data(), c.rowsA, c.colsA, c.transA, b.data(), c.rowsB, c.colsB, c.transB,
                     c.withBias ? bias.data() : nullptr, c.rowsOut, c.colsOut, out.data(), c.rowsOut, c.colsOut);
        // An ASSERT is needed here, since going on with no recorded call would index an empty
        // vector.
        ASSERT_EQ(recorder->calls.size(), 1u) << "case " << i;
        const Call& got = recorder->calls[0];
        const Call& want = c.expected;
        EXPECT_EQ(got.gemm, want.gemm) << "case " << i;
        EXPECT_EQ(got.layout, want.layout) << "case " << i;
        EXPECT_EQ(got.transA, want.transA) << "case " << i;
        EXPECT_EQ(got.m, want.m) << "case " << i;
        EXPECT_EQ(got.n, want.n) << "case " << i;
        EXPECT_EQ(got.lda, want.lda) << "case " << i;
        EXPECT_EQ(got.alpha, 1.0f) << "case " << i;
        EXPECT_EQ(got.beta, want.beta) << "case " << i;
        EXPECT_EQ(got.c, out.data()) << "case " << i;
        // The remaining fields mean something only for sgemm; for sgemv the recorder filled them
        // with constants.
        if (want.gemm) {
            EXPECT_EQ(got.transB, want.transB) << "case " << i;
            EXPECT_EQ(got.k, want.k) << "case " << i;
            EXPECT_EQ(got.ldb, want.ldb) << "case " << i;
            EXPECT_EQ(got.ldc, want.ldc) << "case " << i;
            EXPECT_EQ(got.a, a.data()) << "case " << i;
            EXPECT_EQ(got.b, b.data()) << "case " << i;
        } else {
            // The matrix of sgemv is B for one output row and A otherwise.
            const bool oneRow = (c.transA ? c.colsA : c.rowsA) == 1;
            // The other operand is the vector x. For 1x3 by 3x2, the three values of A are x, and
            // B transposed turns them into the two outputs.
            EXPECT_EQ(got.a, oneRow ? b.data() : a.data()) << "case " << i;
            EXPECT_EQ(got.b, oneRow ? a.data() : b.data()) << "case " << i;
        }
    }
}

TEST(MatMul, BiasIsCopiedIntoTheOutputBeforeTheProduct) {
    const auto recorder = std::make_shared<RecordingMatrixOps>();
    const auto blas = TolvaBlas::create(recorder, createBlasVectorOps(), std::make_shared<NonOptimizedVectorExtOps>());
    std::vector<float> a(6), b(12);
    const std::vector<float> bias{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> out(8, 0.0f);
    blas->matMul(a.data(), 2, 3, false, b.data(), 3, 4, false, bias.data(), 2, 4, out.data(), 2, 4);
    // The recorder never writes to out, so whatever it holds now was put there by the facade
    // itself.
    EXPECT_EQ(out, bias);
    // A beta of 1 makes the back-end add its product to the copied bias; 0 would discard it.
    EXPECT_EQ(recorder->calls.at(0).beta, 1.0f);
}
