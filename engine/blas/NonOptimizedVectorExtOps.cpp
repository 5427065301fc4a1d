/*
 * Computes the extended vector operations one element at a time. Each vector method first refuses
 * null pointers with an exception, then derives out[i] from the inputs at index i alone; the mean
 * is the one that combines elements. Inputs at i are read before out[i] is written, so out may be
 * the same array as an input of its type, while a shifted overlap can overwrite values not yet
 * read. Complex products share one helper that restores infinities, and no state is kept between
 * calls.
 */
#include "blas/NonOptimizedVectorExtOps.h"

#include <cmath>

#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimInvalidParameterException;

namespace {

using Complex = std::complex<float>;

// Takes pointers of mixed types in one call. The check does not look at the length, so a null
// pointer is refused even when n is 0.
template <typename... Pointers>
void requireAll(const char* message, const Pointers*... pointers) {
    if ((!pointers || ...)) {
        throw QimInvalidParameterException(message);
    }
}

constexpr const char* kMulVectorNull = "NonOptimizedVectorExtOps::vectorMulVector: nullptr passed as argument";
constexpr const char* kSymmetricSumNull =
    "NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient: nullptr passed as argument";
constexpr const char* kSymmetricCoefficientNull =
    "NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient: nullptr passed as argument";

// Reduces a part of an infinite operand to its direction: an infinity becomes 1 and anything else
// 0, both keeping the sign. -inf gives -1 and 5 gives 0.
float boxed(float v) { return std::copysign(std::isinf(v) ? 1.0f : 0.0f, v); }

// Clears a NaN to a zero of the same sign, so it cannot spoil the recomputed product.
float zeroIfNan(float v) { return std::isnan(v) ? std::copysign(0.0f, v) : v; }

// (p + qi)(r + si) in single precision; when both parts come out NaN because an operand
// is infinite, the product is recomputed so that it is an infinity as in C's complex
// multiplication.
Complex multiply(Complex x, Complex y) {
    float p = x.real(), q = x.imag(), r = y.real(), s = y.imag();
    // The four partial products are kept by name because the overflow test further down inspects
    // them as well as the operands.
    const float pr = p * r, qs = q * s, ps = p * s, qr = q * r;
    float re = pr - qs;
    float im = ps + qr;
    // Both parts must be NaN. If one part is already infinite or finite, the plain result stands.
    // Example that gets here: (inf + inf i)(1 + 0i) has inf * 0 in both sums.
    if (std::isnan(re) && std::isnan(im)) {
        bool recompute = false;
        if (std::isinf(p) || std::isinf(q)) {
            p = boxed(p);
            q = boxed(q);
            r = zeroIfNan(r);
            s = zeroIfNan(s);
            recompute = true;
        }
        // Not an else branch: when both operands are infinite, both have to be boxed.
        if (std::isinf(r) || std::isinf(s)) {
            r = boxed(r);
            s = boxed(s);
            p = zeroIfNan(p);
            q = zeroIfNan(q);
            recompute = true;
        }
        // Neither operand is infinite here, but a partial product overflowed while a NaN operand
        // spoiled both sums. Clearing the NaNs lets the overflow show as an infinity.
        if (!recompute && (std::isinf(pr) || std::isinf(qs) || std::isinf(ps) || std::isinf(qr))) {
            p = zeroIfNan(p);
            q = zeroIfNan(q);
            r = zeroIfNan(r);
            s = zeroIfNan(s);
            recompute = true;
        }
        if (recompute) {
            // The small boxed values give the direction and INFINITY the size. For (inf + inf i)(1
            // + 0i) they are 1, 1, 1, 0, so both parts become inf. Infinity times zero still ends
            // as NaN, since INFINITY * 0 is NaN.
            re = INFINITY * (p * r - q * s);
            im = INFINITY * (p * s + q * r);
        }
    }
    return {re, im};
}

}  // namespace

float NonOptimizedVectorExtOps::torchRemainder(float a, float b) {
    // Negative zero compares equal to 0.0f and is refused too.
    if (b == 0.0f) {
        throw QimInvalidParameterException("NonOptimizedVectorExtOps::torchRemainder: b == 0");
    }
    // Floored remainder: the result takes the sign of b.
    const float q = std::floor(a / b);
    // For a = -1, b = 3 the quotient floors to -1, giving -1 + 3 = 2. For a = 5, b = -3 it floors
    // to -2, giving 5 - 6 = -1.
    const float bq = b * q;
    return a - bq;
}

float NonOptimizedVectorExtOps::vectorMean(const float* x, size_t n) {
    requireAll("NonOptimizedVectorExtOps::vectorMean: nullptr passed as argument", x);
    if (n == 0) {
        throw QimInvalidParameterException("NonOptimizedVectorExtOps::vectorMean: size 0 passed as argument");
    }
    // Summing in double keeps small samples from being lost against a large running total; the sum
    // is rounded to float once, before the division.
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sum += x[i];
    }
    return static_cast<float>(sum) / static_cast<float>(n);
}

void NonOptimizedVectorExtOps::vectorExponent(const float* x, size_t n, float* out) {
    requireAll("NonOptimizedVectorExtOps::vectorExponent: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::exp(x[i]);
    }
}

void NonOptimizedVectorExtOps::vectorExponent(const Complex* x, size_t n, Complex* out) {
    requireAll("NonOptimizedVectorExtOps::vectorExponent: (complex) nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        // The complex exponential: the real part sets the magnitude e^re and the imaginary part is
        // the angle in radians.
        out[i] = std::exp(x[i]);
    }
}

void NonOptimizedVectorExtOps::vectorAngle(const Complex* x, size_t n, float* out) {
    requireAll("NonOptimizedVectorExtOps::vectorAngle: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        // Radians from -pi to pi. atan2 takes the imaginary part first, and its use of both signs
        // keeps the quadrants apart: -1 + 0i gives pi, not 0.
        out[i] = std::atan2(x[i].imag(), x[i].real());
    }
}

void NonOptimizedVectorExtOps::vectorPlusScalar(const float* x, size_t n, float s, float* out) {
    requireAll("NonOptimizedVectorExtOps::vectorPlusalpha: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] + s;
    }
}

void NonOptimizedVectorExtOps::vectorMulScalar(const float* x, size_t n, float s, float* out) {
    requireAll("NonOptimizedVectorExtOps::vectorMulScalar: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] * s;
    }
}

void NonOptimizedVectorExtOps::vectorPlusVector(const Complex* a, size_t n, const Complex* b, Complex* out) {
    requireAll("NonOptimizedVectorExtOps::vectorPlusVector: nullptr passed as argument", a, b, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = Complex(a[i].real() + b[i].real(), a[i].imag() + b[i].imag());
    }
}

void NonOptimizedVectorExtOps::vectorMulVector(const short* a, size_t n, const float* b, float* out) {
    requireAll(kMulVectorNull, a, b, out);
    for (size_t i = 0; i < n; ++i) {
        // Each 16-bit value is exactly representable in a float, so the conversion loses nothing.
        out[i] = static_cast<float>(a[i]) * b[i];
    }
}

void NonOptimizedVectorExtOps::vectorMulVector(const Complex* a, size_t n, const float* b, Complex* out) {
    requireAll(kMulVectorNull, a, b, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = Complex(a[i].real() * b[i], a[i].imag() * b[i]);
    }
}

void NonOptimizedVectorExtOps::vectorMulVector(const Complex* a, size_t n, const Complex* b, Complex* out) {
    requireAll(kMulVectorNull, a, b, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = multiply(a[i], b[i]);
    }
}

void NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient(const float* a, size_t n, const float* z,
                                                                 const float* b, float* out) {
    requireAll(kSymmetricSumNull, a, z, b, out);
    for (size_t i = 0; i < n; ++i) {
        // With z = 0.25, a = 10 and b = 20 this is 0.75 * 20 + 0.25 * 10 = 17.5.
        const float rest = (1.0f - z[i]) * b[i];
        const float own = z[i] * a[i];
        out[i] = rest + own;
    }
}

void NonOptimizedVectorExtOps::vectorSymmetricSumWithCoefficient(const float* a, size_t n, float z, const float* b,
                                                                 float* out) {
    requireAll(kSymmetricSumNull, a, b, out);
    // One z serves the whole array, so its complement is computed once outside the loop.
    const float rest = 1.0f - z;
    for (size_t i = 0; i < n; ++i) {
        const float own = a[i] * z;
        out[i] = own + b[i] * rest;
    }
}

void NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient(const float* x, size_t n, const float* z, float* out) {
    requireAll(kSymmetricCoefficientNull, x, z, out);
    for (size_t i = 0; i < n; ++i) {
        out[i] = (1.0f - z[i]) * x[i];
    }
}

void NonOptimizedVectorExtOps::vectorMulBySymmetricCoefficient(const float* x, size_t n, float z, float* out) {
    requireAll(kSymmetricCoefficientNull, x, out);
    const float rest = 1.0f - z;
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] * rest;
    }
}

void NonOptimizedVectorExtOps::affectVectorByRelu(const float* x, size_t n, float* out) {
    requireAll("NonOptimizedVectorExtOps::affectVectorByRelu: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        // Written as a test for negative values so that NaN, which fails the comparison, passes
        // through instead of turning into 0.
        out[i] = x[i] < 0.0f ? 0.0f : x[i];
    }
}

void NonOptimizedVectorExtOps::affectVecAByReluAddVecB(const float* a, size_t n, const float* b, float* out) {
    requireAll("NonOptimizedVectorExtOps::affectVecAByReluAddVecB: nullptr passed as argument", a, b, out);
    for (size_t i = 0; i < n; ++i) {
        // A negative a contributes nothing: a = -2, b = 5 gives 5, and a = 3, b = 5 gives 8. A NaN
        // in a carries into the sum.
        out[i] = a[i] < 0.0f ? b[i] : a[i] + b[i];
    }
}

void NonOptimizedVectorExtOps::affectVectorBySigmoid(const float* x, size_t n, float* out) {
    requireAll("NonOptimizedVectorExtOps::affectVectorBySigmoid: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        // No overflow guard is needed: for x = -1000 the exponential is infinite and 1 / inf is 0,
        // while a large positive x gives 1. x = 0 gives 0.5.
        out[i] = static_cast<float>(1.0 / (std::exp(0.0 - static_cast<double>(x[i])) + 1.0));
    }
}

void NonOptimizedVectorExtOps::affectVectorByTanh(const float* x, size_t n, float* out) {
    requireAll("NonOptimizedVectorExtOps::affectVectorByTanh: nullptr passed as argument", x, out);
    for (size_t i = 0; i < n; ++i) {
        // Uses tanh(x) = (e^2x - 1) / (e^2x + 1), which needs one exponential. A very negative x
        // makes e reach 0 and the quotient -1, so just the positive end needs special care.
        const double e = std::exp(2.0 * static_cast<double>(x[i]));
        // e overflows for large arguments, where the quotient would be inf / inf.
        out[i] = std::isinf(e) ? 1.0f : static_cast<float>((e - 1.0) / (e + 1.0));
    }
}

}  // namespace TOLVA::BLAS
