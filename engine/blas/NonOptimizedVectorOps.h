#pragma once

#include "blas/IBlasVectorOps.h"

namespace TOLVA::BLAS {

// The basic element-wise operations as plain loops. Pointers are checked; lengths are
// trusted (the facade checks them).
class NonOptimizedVectorOps : public IBlasVectorOps {
public:
    void blasVsSqr(const float* x, size_t n, float* out) override;
    void blasVsAdd(size_t n, const float* a, const float* b, float* out) override;
    void blasVsSub(size_t n, const float* a, const float* b, float* out) override;
    void blasVsMul(size_t n, const float* a, const float* b, float* out) override;
    void blasVsDiv(size_t n, const float* a, const float* b, float* out) override;
    void blasSdot(size_t n, const float* x, int incx, const float* y, int incy, double* result) override;
};

}  // namespace TOLVA::BLAS
