#pragma once

#include "blas/IBlasMatrixOps.h"

namespace TOLVA::BLAS {

// Matrix products on the CBLAS interface of OpenBLAS. Arguments are checked as the
// reference CBLAS interface checks them, before the library is called, and sizes that
// do not fit the library's 32-bit integers are refused rather than narrowed.
class OpenBlasMatrixOps : public IBlasMatrixOps {
public:
    void sgemv(MatrixLayout layout, MatrixTranspose trans, size_t m, size_t n, float alpha, const float* a, size_t lda,
               const float* x, float beta, float* y) override;
    void sgemm(MatrixLayout layout, MatrixTranspose transA, MatrixTranspose transB, size_t m, size_t n, size_t k,
               float alpha, const float* a, size_t lda, const float* b, size_t ldb, float beta, float* c,
               size_t ldc) override;
};

}  // namespace TOLVA::BLAS
