/*
 * Supplies seeded random weights, a loader that turns written records into an engine weight, and
 * the small vector functions from which the reference steps are composed. The maths runs in double
 * on plain vectors, so it shares no code with the float runtimes it is compared to. The functions
 * do not check lengths: the caller must pass vectors that fit the matrix, gain and bias given with
 * them.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "inference/weights/Weight.h"
#include "tivbuild/WeightWriter.h"

// Weight records built through the independent writer and read back by the engine's
// reader, plus plain double-precision reference maths for the runtimes.
namespace gru_test {

using tolva_tools::MatrixData;
using tolva_tools::TensorData;
using tolva_tools::WeightWriter;
using Vec = std::vector<double>;

// Each draw advances the one engine, so a seed fixes the data only together with the order and
// size of the calls. Adding or moving a draw changes every value drawn after it.
class Random {
public:
    explicit Random(uint32_t seed) : engine(seed) {}
    float value(float scale = 1.0f) { return std::uniform_real_distribution<float>(-scale, scale)(engine); }
    std::vector<float> values(size_t n, float scale = 1.0f) {
        std::vector<float> v(n);
        for (auto& x : v) x = value(scale);
        return v;
    }
    MatrixData matrix(size_t rows, size_t cols, float scale = 0.5f) {
        return MatrixData{static_cast<int32_t>(rows), static_cast<int32_t>(cols), values(rows * cols, scale)};
    }
    TensorData tensor(std::vector<uint64_t> shape, float scale = 0.5f) {
        size_t n = 1;
        for (auto d : shape) n *= d;
        return TensorData{std::move(shape), values(n, scale)};
    }

private:
    std::mt19937 engine;
};

inline std::unique_ptr<TOLVA::INFER::Weight> load(const WeightWriter& writer) {
    // A blob that does not parse comes back as null; throwing here stops the test before it passes
    // that null to a factory.
    auto weight = TOLVA::INFER::createWeightFromModelBlob(writer.bytes());
    if (!weight) throw std::runtime_error("fixture weight did not parse");
    return weight;
}

inline Vec toVec(const std::vector<float>& v) { return Vec(v.begin(), v.end()); }

// x . W + b with W stored inputs by outputs.
inline Vec lin(const Vec& x, const MatrixData& w, const std::vector<float>& b) {
    Vec y(static_cast<size_t>(w.cols));
    for (size_t j = 0; j < y.size(); ++j) {
        double s = b[j];
        // Rows belong to inputs: with 3 columns, input 1 and output 2 meet at values[1 * 3 + 2],
        // element 5. The row count is taken from x, not from w.
        for (size_t i = 0; i < x.size(); ++i) s += x[i] * w.values[i * static_cast<size_t>(w.cols) + j];
        y[j] = s;
    }
    return y;
}

// W . x + b with W stored outputs by inputs.
inline Vec linT(const Vec& x, const TensorData& w, const TensorData& b) {
    const size_t out = w.shape[0];
    const size_t in = w.shape[1];
    Vec y(out);
    for (size_t o = 0; o < out; ++o) {
        double s = b.values[o];
        for (size_t i = 0; i < in; ++i) s += w.values[o * in + i] * x[i];
        y[o] = s;
    }
    return y;
}

inline Vec sigmoid(Vec v) {
    for (auto& x : v) x = 1.0 / (1.0 + std::exp(-x));
    return v;
}
inline Vec relu(Vec v) {
    for (auto& x : v) x = x < 0 ? 0 : x;
    return v;
}
inline Vec tanhv(Vec v) {
    for (auto& x : v) x = std::tanh(x);
    return v;
}
inline Vec concat(Vec a, const Vec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Vec reluAdd(const Vec& n, const Vec& l) {
    Vec out(n.size());
    for (size_t i = 0; i < n.size(); ++i) out[i] = (n[i] < 0 ? 0 : n[i]) + l[i];
    return out;
}
// z * a + (1 - z) * b
inline Vec blend(const Vec& z, const Vec& a, const Vec& b) {
    Vec out(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // A gate of one value is applied to the whole vector.
        const double zi = z.size() == 1 ? z[0] : z[i];
        out[i] = zi * a[i] + (1 - zi) * b[i];
    }
    return out;
}
inline Vec mult(const Vec& a, const Vec& b) {
    Vec out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] * b[i];
    return out;
}
inline Vec norm(Vec y, const std::vector<float>& gain, const std::vector<float>& bias) {
    double mean = 0;
    for (double x : y) mean += x;
    mean /= static_cast<double>(y.size());
    double square = 0;
    for (auto& x : y) {
        x -= mean;
        square += x * x;
    }
    // The small term keeps the division finite when all values are equal; y is then 0 throughout
    // and the result is just the bias.
    const double d = std::sqrt(square / static_cast<double>(y.size())) + 1e-6;
    for (size_t i = 0; i < y.size(); ++i) y[i] = y[i] / d * gain[i] + bias[i];
    return y;
}

}  // namespace gru_test
