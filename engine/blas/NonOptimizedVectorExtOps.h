/*
 * Declares the portable implementation of the extended vector interface. It has no fields, so
 * calls do not affect one another and one instance can serve several threads, provided their
 * output buffers are separate. Failures are reported by exception before anything is written to
 * out.
 */
#pragma once

#include "blas/IVectorExtOps.h"

namespace TOLVA::BLAS {

// The extended vector operations as plain loops, in single precision unless noted.
// Pointers are checked; lengths are trusted (the facade checks them).
class NonOptimizedVectorExtOps : public IVectorExtOps {
public:
    float torchRemainder(float a, float b) override;
    // Throws for n == 0, where no mean exists. The other vector methods accept a zero length and
    // write nothing, provided the pointers are not null.
    float vectorMean(const float* x, size_t n) override;
    void vectorExponent(const float* x, size_t n, float* out) override;
    void vectorExponent(const std::complex<float>* x, size_t n, std::complex<float>* out) override;
    void vectorAngle(const std::complex<float>* x, size_t n, float* out) override;
    void vectorPlusScalar(const float* x, size_t n, float s, float* out) override;
    void vectorMulScalar(const float* x, size_t n, float s, float* out) override;
    void vectorPlusVector(const std::complex<float>* a, size_t n, const std::complex<float>* b,
                          std::complex<float>* out) override;
    void vectorMulVector(const short* a, size_t n, const float* b, float* out) override;
    void vectorMulVector(const std::complex<float>* a, size_t n, const float* b, std::complex<float>* out) override;
    void vectorMulVector(const std::complex<float>* a, size_t n, const std::complex<float>* b,
                         std::complex<float>* out) override;
    void vectorSymmetricSumWithCoefficient(const float* a, size_t n, const float* z, const float* b,
                                           float* out) override;
    // z is not clamped. Outside 0..1 the sum extrapolates: z = 2, a = 10, b = 4 gives 20 - 4 = 16.
    void vectorSymmetricSumWithCoefficient(const float* a, size_t n, float z, const float* b, float* out) override;
    void vectorMulBySymmetricCoefficient(const float* x, size_t n, const float* z, float* out) override;
    void vectorMulBySymmetricCoefficient(const float* x, size_t n, float z, float* out) override;
    void affectVectorByRelu(const float* x, size_t n, float* out) override;
    void affectVecAByReluAddVecB(const float* a, size_t n, const float* b, float* out) override;
    // The exponential is evaluated in double and the result is rounded to float once at the end.
    void affectVectorBySigmoid(const float* x, size_t n, float* out) override;
    void affectVectorByTanh(const float* x, size_t n, float* out) override;
};

}  // namespace TOLVA::BLAS
