#pragma once

#include <cstddef>

namespace TOLVA::BLAS {

// Single-precision matrix products.
class IBlasMatrixOps {
public:
    enum MatrixLayout { RowMajor = 0, ColMajor = 1 };
    enum MatrixTranspose { NoTrans = 0, Trans = 1, ConjTrans = 2 };

    virtual ~IBlasMatrixOps() = default;

    // y := alpha * op(A) * x + beta * y for the m x n matrix A.
    virtual void sgemv(MatrixLayout layout, MatrixTranspose trans, size_t m, size_t n, float alpha, const float* a,
                       size_t lda, const float* x, float beta, float* y) = 0;

    // C := alpha * op(A) * op(B) + beta * C with op(A) m x k, op(B) k x n and C m x n.
    virtual void sgemm(MatrixLayout layout, MatrixTranspose transA, MatrixTranspose transB, size_t m, size_t n, size_t k,
                       float alpha, const float* a, size_t lda, const float* b, size_t ldb, float beta, float* c,
                       size_t ldc) = 0;
};

}  // namespace TOLVA::BLAS
