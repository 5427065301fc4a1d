/*
 * Validates matrix calls and forwards them to the CBLAS routines. The checks run in a fixed order:
 * null pointers, then leading dimensions, then the integer range, after which sizes are narrowed
 * and the library is called. Each failed check throws before the library touches the output.
 * Buffer lengths cannot be checked from raw pointers, so callers must size them to match the
 * dimensions.
 */
#include "blas/OpenBlasMatrixOps.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <memory>

#include "blas/BlasOpsFactory.h"
#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimInvalidParameterException;

namespace {

// The range check compares against INT_MAX, which is the right limit only while the library's
// integer is as wide as int.
static_assert(sizeof(blasint) == sizeof(int), "the library's integers are expected to be 32-bit");

CBLAS_ORDER toCblas(IBlasMatrixOps::MatrixLayout layout) {
    return layout == IBlasMatrixOps::RowMajor ? CblasRowMajor : CblasColMajor;
}

// ConjTrans falls to the default branch. For real matrices it gives the same result as Trans.
CBLAS_TRANSPOSE toCblas(IBlasMatrixOps::MatrixTranspose trans) {
    switch (trans) {
        case IBlasMatrixOps::NoTrans:
            return CblasNoTrans;
        case IBlasMatrixOps::Trans:
            return CblasTrans;
        default:
            return CblasConjTrans;
    }
}

// Must run before narrow(): a size such as 2^31 does not fit and would reach the library as a
// negative number.
void checkRange(std::initializer_list<size_t> sizes, const char* message) {
    for (const size_t s : sizes) {
        if (s > static_cast<size_t>(INT_MAX)) {
            throw QimInvalidParameterException(message);
        }
    }
}

blasint narrow(size_t value) { return static_cast<blasint>(value); }

}  // namespace

void OpenBlasMatrixOps::sgemv(MatrixLayout layout, MatrixTranspose trans, size_t m, size_t n, float alpha,
                              const float* a, size_t lda, const float* x, float beta, float* y) {
    if (a == nullptr || x == nullptr || y == nullptr) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemv: nullptr passed as argument");
    }
    // lda is the distance between stored rows, or columns in column-major order. It depends on the
    // stored m x n shape and not on trans: a row-major 2 x 3 matrix needs lda >= 3 either way. The
    // max with 1 keeps lda positive for empty matrices.
    if (layout == RowMajor) {
        if (lda < std::max<size_t>(1, n)) {
            throw QimInvalidParameterException("OpenBlasMatrixOps::sgemv: lda < std::max(1, n)");
        }
    } else if (lda < std::max<size_t>(1, m)) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemv: lda < std::max(1, m)");
    }
    checkRange({m, n, lda}, "OpenBlasMatrixOps::sgemv: dimensions exceed the BLAS integer range");
    // The 1s are the strides of x and y, so both vectors must be contiguous.
    cblas_sgemv(toCblas(layout), toCblas(trans), narrow(m), narrow(n), alpha, a, narrow(lda), x, 1, beta, y, 1);
}

void OpenBlasMatrixOps::sgemm(MatrixLayout layout, MatrixTranspose transA, MatrixTranspose transB, size_t m, size_t n,
                              size_t k, float alpha, const float* a, size_t lda, const float* b, size_t ldb, float beta,
                              float* c, size_t ldc) {
    if (a == nullptr || b == nullptr || c == nullptr) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: nullptr passed as argument");
    }
    // A is stored m x k when untransposed and k x m when transposed. k is the leading extent for
    // row-major untransposed or column-major transposed, which is when the two tests agree.
    // Row-major with m = 2, k = 3 needs lda >= 3 untransposed and lda >= 2 transposed.
    const bool aLeadIsK = (layout == RowMajor) == (transA == NoTrans);
    if (aLeadIsK) {
        if (lda < std::max<size_t>(1, k)) {
            throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: lda < std::max(1, k)");
        }
    } else if (lda < std::max<size_t>(1, m)) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: lda < std::max(1, m)");
    }
    // The same reasoning for B, stored k x n or, when transposed, n x k.
    const bool bLeadIsN = (layout == RowMajor) == (transB == NoTrans);
    if (bLeadIsN) {
        if (ldb < std::max<size_t>(1, n)) {
            throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: ldb < std::max(1, n)");
        }
    } else if (ldb < std::max<size_t>(1, k)) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: ldb < std::max(1, k)");
    }
    // C has no transpose option, so the layout alone decides its leading extent.
    if (layout == RowMajor) {
        if (ldc < std::max<size_t>(1, n)) {
            throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: ldc < std::max(1, n)");
        }
    } else if (ldc < std::max<size_t>(1, m)) {
        throw QimInvalidParameterException("OpenBlasMatrixOps::sgemm: ldc < std::max(1, m)");
    }
    checkRange({m, n, k, lda, ldb, ldc}, "OpenBlasMatrixOps::sgemm: dimensions exceed the BLAS integer range");
    cblas_sgemm(toCblas(layout), toCblas(transA), toCblas(transB), narrow(m), narrow(n), narrow(k), alpha, a,
                narrow(lda), b, narrow(ldb), beta, c, narrow(ldc));
}

std::shared_ptr<IBlasMatrixOps> createBlasMatrixOps() { return std::make_shared<OpenBlasMatrixOps>(); }

}  // namespace TOLVA::BLAS
