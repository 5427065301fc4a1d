/*
 * Applies scalar functions in place over flat float storage. The tensor forms hand their data to
 * the pointer form of transform, so both share the same arithmetic. The exception is glu, which
 * combines two halves of the data and then shrinks the tensor.
 */
#include "mlops/functional/native/Activations.h"

#include <cmath>

#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

namespace {

template <typename Op>
void transform(float* x, size_t n, Op op) {
    for (size_t i = 0; i < n; ++i) {
        x[i] = op(x[i]);
    }
}

template <typename Op>
void transform(Tensor& x, Op op) {
    transform(x.data().data(), x.data().size(), op);
}

float rectified(float v) { return v > 0.0f ? v : 0.0f; }
float hyperbolicTangent(float v) { return std::tanh(v); }

// For a very negative v such as -100, the exponential overflows to infinity and the quotient
// becomes 0, not NaN.
float logistic(float v) { return 1.0f / (std::exp(-v) + 1.0f); }

// x * 1 / (e^-g + 1), left to right: one division by the denominator, not a product
// with the rounded sigmoid.
float gated(float x, float g) { return x * 1.0f / (std::exp(-g) + 1.0f); }

}  // namespace

void relu(Tensor& x) { transform(x, rectified); }
void relu(float* x, size_t n) { transform(x, n, rectified); }

void leakyRelu(Tensor& x, float slope) {
    // A NaN fails the comparison and goes through the product, so unlike in relu it stays NaN.
    transform(x, [slope](float v) { return v > 0.0f ? v : v * slope; });
}

void sigmoid(Tensor& x) { transform(x, logistic); }
void sigmoid(float* x, size_t n) { transform(x, n, logistic); }

void swish(Tensor& x) {
    transform(x, [](float v) { return gated(v, v); });
}

void tanh(Tensor& x) { transform(x, hyperbolicTangent); }
void tanh(float* x, size_t n) { transform(x, n, hyperbolicTangent); }

void elu(Tensor& x, float alpha) {
    transform(x, [alpha](float v) { return v > 0.0f ? v : alpha * (std::exp(v) - 1.0f); });
}

void atan(Tensor& x, float scale, float gain) {
    transform(x, [scale, gain](float v) { return scale * std::atan(gain * v); });
}

// Only the first half is written and the second half is only read, so no gate is changed before
// use. A shape of {4, 3} has 12 values: rows 0 and 1 are gated by rows 2 and 3, and {2, 3}
// remains.
void glu(Tensor& x) {
    Utils::validateGluInput(x);
    float* data = x.data().data();
    const size_t half = x.size() / 2;
    for (size_t i = 0; i < half; ++i) {
        data[i] = gated(data[i], data[i + half]);
    }
    BLAS::ShapeType shape = x.getShape();
    shape[0] /= 2;
    x.resize(shape);  // keeps the first half at its flat positions
}

}  // namespace TOLVA::nn::Functional
