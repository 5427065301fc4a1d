/*
 * Implements the basic vector operations and the factory function that hands them out. The four
 * two-operand methods pass a lambda to one shared loop, which does the null check and the walk;
 * squaring and the dot product have loops of their own. Bad pointers raise an exception before any
 * output is written.
 */
#include "blas/NonOptimizedVectorOps.h"

#include <cstddef>
#include <memory>

#include "blas/BlasOpsFactory.h"
#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimInvalidParameterException;

namespace {

// Op is a template parameter, so each lambda gets its own instance of the loop and can be inlined.
// out may be the same array as a or b, because both are read before the write.
template <typename Op>
void elementWise(const char* message, size_t n, const float* a, const float* b, float* out, Op op) {
    if (a == nullptr || b == nullptr || out == nullptr) {
        throw QimInvalidParameterException(message);
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = op(a[i], b[i]);
    }
}

}  // namespace

void NonOptimizedVectorOps::blasVsSqr(const float* x, size_t n, float* out) {
    if (x == nullptr || out == nullptr) {
        throw QimInvalidParameterException("MklVectorOps::blasVsSqr: nullptr passed as argument");
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] * x[i];
    }
}

void NonOptimizedVectorOps::blasVsAdd(size_t n, const float* a, const float* b, float* out) {
    elementWise("MklVectorOps::blasVsAdd: nullptr passed as argument", n, a, b, out,
                [](float p, float q) { return p + q; });
}

void NonOptimizedVectorOps::blasVsSub(size_t n, const float* a, const float* b, float* out) {
    elementWise("MklVectorOps::blasVsSub: nullptr passed as argument", n, a, b, out,
                [](float p, float q) { return p - q; });
}

void NonOptimizedVectorOps::blasVsMul(size_t n, const float* a, const float* b, float* out) {
    elementWise("MklVectorOps::blasVsMul: nullptr passed as argument", n, a, b, out,
                [](float p, float q) { return p * q; });
}

void NonOptimizedVectorOps::blasVsDiv(size_t n, const float* a, const float* b, float* out) {
    // A zero divisor is not refused: under IEEE arithmetic 1 / 0 gives inf and 0 / 0 gives NaN.
    elementWise("MklVectorOps::blasVsDiv: nullptr passed as argument", n, a, b, out,
                [](float p, float q) { return p / q; });
}

void NonOptimizedVectorOps::blasSdot(size_t n, const float* x, int incx, const float* y, int incy, double* result) {
    // A stride of 0 would read the same element n times, so it is refused along with null
    // pointers.
    if (x == nullptr || y == nullptr || result == nullptr || incx == 0 || incy == 0) {
        throw QimInvalidParameterException("MklVectorOps::blasSdot: nullptr passed as argument");
    }
    *result = 0.0;
    double sum = 0.0;
    // Signed and pointer-wide, so a negative stride works and the index product does not overflow
    // an int. The walk starts at the given pointer: with incx = -1 it reads x[0], x[-1], x[-2].
    const auto stepX = static_cast<std::ptrdiff_t>(incx);
    const auto stepY = static_cast<std::ptrdiff_t>(incy);
    for (size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        // The product is rounded to float before it joins the double sum, so just the accumulation
        // gains precision.
        const float product = x[at * stepX] * y[at * stepY];
        sum += product;
    }
    *result = sum;
}

// Each call creates a new instance. Callers see the interface alone and need not include the
// concrete class.
std::shared_ptr<IBlasVectorOps> createBlasVectorOps() { return std::make_shared<NonOptimizedVectorOps>(); }

}  // namespace TOLVA::BLAS
