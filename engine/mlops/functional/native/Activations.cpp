#include "mlops/functional/native/Activations.h"

#include <cmath>

#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

namespace {

template <typename Op>
void transform(Tensor& x, Op op) {
    for (float& v : x.data()) {
        v = op(v);
    }
}

float logistic(float v) { return 1.0f / (std::exp(-v) + 1.0f); }

// x * 1 / (e^-g + 1), left to right: one division by the denominator, not a product
// with the rounded sigmoid.
float gated(float x, float g) { return x * 1.0f / (std::exp(-g) + 1.0f); }

}  // namespace

void relu(Tensor& x) {
    transform(x, [](float v) { return v > 0.0f ? v : 0.0f; });
}

void leakyRelu(Tensor& x, float slope) {
    transform(x, [slope](float v) { return v > 0.0f ? v : v * slope; });
}

void sigmoid(Tensor& x) { transform(x, logistic); }

void swish(Tensor& x) {
    transform(x, [](float v) { return gated(v, v); });
}

void tanh(Tensor& x) {
    transform(x, [](float v) { return std::tanh(v); });
}

void elu(Tensor& x, float alpha) {
    transform(x, [alpha](float v) { return v > 0.0f ? v : alpha * (std::exp(v) - 1.0f); });
}

void atan(Tensor& x, float scale, float gain) {
    transform(x, [scale, gain](float v) { return scale * std::atan(gain * v); });
}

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
