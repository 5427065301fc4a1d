#pragma once

#include <cstddef>

namespace TOLVA::BLAS {

// Basic element-wise operations over n floats.
class IBlasVectorOps {
public:
    virtual ~IBlasVectorOps() = default;

    virtual void blasVsSqr(const float* x, size_t n, float* out) = 0;
    virtual void blasVsAdd(size_t n, const float* a, const float* b, float* out) = 0;
    virtual void blasVsSub(size_t n, const float* a, const float* b, float* out) = 0;
    virtual void blasVsMul(size_t n, const float* a, const float* b, float* out) = 0;
    virtual void blasVsDiv(size_t n, const float* a, const float* b, float* out) = 0;
    // Dot product of strided walks, accumulated in double.
    virtual void blasSdot(size_t n, const float* x, int incx, const float* y, int incy, double* result) = 0;
};

}  // namespace TOLVA::BLAS
