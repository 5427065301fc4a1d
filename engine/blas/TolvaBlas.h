/*
 * Gathers the engine's arithmetic behind one object that holds three shared back-ends and hands
 * work to them. Callers obtain it from one of the create functions, then pick a pointer, tensor or
 * vector overload by argument type. Pointer forms take explicit lengths and write into storage the
 * caller has already sized, while vector forms manage the length of out themselves. Results come
 * back through an out argument except for a few scalar-returning calls and one in-place tensor
 * operation.
 */
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "blas/IBlasMatrixOps.h"
#include "blas/IBlasVectorOps.h"
#include "blas/IVectorExtOps.h"
#include "blas/Tensor.h"

namespace TOLVA::BLAS {

// The engine's one entry point for vector, matrix and tensor arithmetic. Every operation
// checks its arguments (QimInvalidParameterException with a fixed text) and forwards the
// work to the three operation interfaces. No mutable state: one instance serves any
// number of threads.
class TolvaBlas {
    // Outside code cannot name this private type, which steers construction to create even though
    // the constructor taking it is public.
    struct Passkey {};

public:
    // Empty when any of the three is empty.
    static std::shared_ptr<TolvaBlas> create(const std::shared_ptr<IBlasMatrixOps>& matrixOps,
                                             const std::shared_ptr<IBlasVectorOps>& vectorOps,
                                             const std::shared_ptr<IVectorExtOps>& extOps);
    // The default back-ends: OpenBLAS products and plain loops.
    static std::shared_ptr<TolvaBlas> create();

    // Public because std::make_shared needs a reachable constructor. A constructor cannot hand
    // back an empty pointer, so the result promised for an empty back-end has to be decided in
    // create, before this runs.
    TolvaBlas(Passkey, std::shared_ptr<IBlasMatrixOps> matrixOps, std::shared_ptr<IBlasVectorOps> vectorOps,
              std::shared_ptr<IVectorExtOps> extOps);

    // Scalar and pointer forms.
    float torchRemainder(float a, float b) const;
    float vectorMean(const std::vector<float>& x) const;
    // A raw pointer carries no size and cannot be grown, so out must already have room and outLen
    // travels beside it for the argument check.
    void vectorSquare(const float* x, size_t n, float* out, size_t outLen) const;
    void vectorExponent(const float* x, size_t n, float* out, size_t outLen) const;
    void vectorMultScalar(const float* x, size_t n, float s, float* out, size_t outLen) const;
    // Each operand brings its own length, so a mismatch such as na = 4 with nb = 3 is visible to
    // the callee instead of being read past the end.
    void vectorPlusVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const;
    void vectorPlusVector(const std::complex<float>* a, size_t na, const std::complex<float>* b, size_t nb,
                          std::complex<float>* out, size_t nOut) const;
    void vectorMinusVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const;
    void vectorMultVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const;
    void vectorDivVector(const float* a, size_t na, const float* b, size_t nb, float* out, size_t nOut) const;
    // The count comes first here, unlike in the other pointer forms, and no buffer lengths are
    // passed. With BLAS strides, n = 3 and incx = 2 reads x[0], x[2] and x[4], so x must hold at
    // least 1 + (3 - 1) * 2 = 5 floats.
    void vectorDotProduct(size_t n, const float* x, int incx, const float* y, int incy, double* result) const;
    void vectorDotProduct(const std::vector<float>& x, int incx, const std::vector<float>& y, int incy,
                          double& result) const;
    void vectorMultiplyBySymmetricCoefficient(const float* x, size_t n, const float* z, size_t nz, float* out,
                                              size_t nOut) const;
    // Row-major out = op(A) * op(B) (+ bias, copied into out first and accumulated onto).
    void matMul(const float* a, size_t rowsA, size_t colsA, bool transA, const float* b, size_t rowsB, size_t colsB,
                bool transB, const float* bias, size_t rowsBias, size_t colsBias, float* out, size_t rowsOut,
                size_t colsOut) const;

    // Tensor forms.
    void tensorElemWiseMult(const Tensor& a, const Tensor& b, Tensor& out) const;
    // The three inputs share one type, so swapping w and b still compiles; keep the order a, w, b.
    void tensorElemWise2dMult1dPlusB(const Tensor& a, const Tensor& w, const Tensor& b, Tensor& out) const;
    void tensorElemWise2dDiv1d(const Tensor& a, const Tensor& d, Tensor& out) const;
    // There is no out argument: the result replaces the contents of t, so copy t first if the old
    // values are still needed.
    void tensorMultScalar(Tensor& t, float s) const;
    void tensorPlusTensor(const Tensor& a, const Tensor& b, Tensor& out) const;

    // Vector forms: out is resized to the first input's length.
    void vectorExponent(const std::vector<float>& x, std::vector<float>& out) const;
    // Complex input gives real output, one float per element: 4 complex values leave out with 4
    // floats, not 8.
    void vectorAngle(const std::vector<std::complex<float>>& x, std::vector<float>& out) const;
    void vectorPlusScalar(const std::vector<float>& x, float s, std::vector<float>& out) const;
    void vectorMultScalar(const std::vector<float>& x, float s, std::vector<float>& out) const;
    void vectorMultiplyBySymmetricCoefficient(const std::vector<float>& x, const std::vector<float>& z,
                                              std::vector<float>& out) const;
    // Despite the verb in the name, x is const and the result goes to out.
    void affectVectorBySigmoid(const std::vector<float>& x, std::vector<float>& out) const;
    void affectVectorByTanh(const std::vector<float>& x, std::vector<float>& out) const;
    void affectVectorByRelu(const std::vector<float>& x, std::vector<float>& out) const;
    void vectorMinusVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void vectorMultVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    void vectorPlusVector(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    float vectorRMS(const std::vector<float>& x) const;
    // The same with the squares kept in the caller's storage, which a frame path reuses.
    float vectorRMS(const std::vector<float>& x, std::vector<float>& squares) const;
    void affectV1ByReluAddV2(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) const;
    // The coefficients z sit between the two operands here, whereas
    // vectorMultiplyBySymmetricCoefficient takes them last. All three are float vectors, so the
    // compiler will not notice a swap.
    void vectorSymmetricSumWithCoefficient(const std::vector<float>& a, const std::vector<float>& z,
                                           const std::vector<float>& b, std::vector<float>& out) const;
    // Mixed overload: the complex vector must come first and the real one second, since no
    // overload takes them the other way round.
    void vectorMultVector(const std::vector<std::complex<float>>& a, const std::vector<float>& b,
                          std::vector<std::complex<float>>& out) const;
    void vectorPlusVector(const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b,
                          std::vector<std::complex<float>>& out) const;

private:
    // Shared ownership keeps a back-end alive as long as any holder needs it, so several instances
    // may use the same one. Constness does not pass through a shared_ptr, so the const methods
    // above do not stop a back-end from changing; use from several threads relies on the back-ends
    // keeping no mutable state either.
    std::shared_ptr<IBlasMatrixOps> matrixOps;
    std::shared_ptr<IBlasVectorOps> vectorOps;
    std::shared_ptr<IVectorExtOps> extOps;
};

}  // namespace TOLVA::BLAS
