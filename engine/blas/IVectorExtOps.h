/*
 * Declares the vector kernels as an abstract interface, so callers hold a base pointer and the
 * implementation can be swapped behind it. Arrays come as raw pointers with one count n that
 * applies to all arrays of the call, and results go to a buffer the caller owns. The remainder and
 * the mean return their value instead. Overloads are picked by argument type: passing z as a
 * pointer or as a float selects a different loop.
 */
#pragma once

#include <complex>
#include <cstddef>

namespace TOLVA::BLAS {

// The vector operations beyond the basic element-wise ones: scalars, complex values,
// activations, weighted sums and means.
class IVectorExtOps {
public:
    virtual ~IVectorExtOps() = default;

    // The result follows the sign of b, unlike std::fmod, whose result follows a.
    virtual float torchRemainder(float a, float b) = 0;
    virtual float vectorMean(const float* x, size_t n) = 0;
    virtual void vectorExponent(const float* x, size_t n, float* out) = 0;
    virtual void vectorExponent(const std::complex<float>* x, size_t n, std::complex<float>* out) = 0;
    virtual void vectorAngle(const std::complex<float>* x, size_t n, float* out) = 0;
    virtual void vectorPlusScalar(const float* x, size_t n, float s, float* out) = 0;
    virtual void vectorMulScalar(const float* x, size_t n, float s, float* out) = 0;
    virtual void vectorPlusVector(const std::complex<float>* a, size_t n, const std::complex<float>* b,
                                  std::complex<float>* out) = 0;
    // The 16-bit samples keep their integer scale; nothing is divided down to -1..1.
    virtual void vectorMulVector(const short* a, size_t n, const float* b, float* out) = 0;
    virtual void vectorMulVector(const std::complex<float>* a, size_t n, const float* b, std::complex<float>* out) = 0;
    virtual void vectorMulVector(const std::complex<float>* a, size_t n, const std::complex<float>* b,
                                 std::complex<float>* out) = 0;
    // out = z * a + (1 - z) * b, per element or with one z.
    virtual void vectorSymmetricSumWithCoefficient(const float* a, size_t n, const float* z, const float* b,
                                                   float* out) = 0;
    virtual void vectorSymmetricSumWithCoefficient(const float* a, size_t n, float z, const float* b, float* out) = 0;
    // out = (1 - z) * x, per element or with one z.
    virtual void vectorMulBySymmetricCoefficient(const float* x, size_t n, const float* z, float* out) = 0;
    virtual void vectorMulBySymmetricCoefficient(const float* x, size_t n, float z, float* out) = 0;
    virtual void affectVectorByRelu(const float* x, size_t n, float* out) = 0;
    // Only a is rectified. b is added as it stands, so the result can still be negative.
    virtual void affectVecAByReluAddVecB(const float* a, size_t n, const float* b, float* out) = 0;
    virtual void affectVectorBySigmoid(const float* x, size_t n, float* out) = 0;
    virtual void affectVectorByTanh(const float* x, size_t n, float* out) = 0;
};

}  // namespace TOLVA::BLAS
