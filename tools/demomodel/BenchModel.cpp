#include "demomodel/BenchModel.h"

#include <cmath>
#include <cstdlib>

#include "demomodel/DemoModel.h"
#include "tivbuild/WeightWriter.h"

namespace tolva_tools::demo {

namespace {

// Two hidden layers (linear and ReLU branches each), the update gate, the output layer
// and the one-column matrix that only fixes the state size; biases included.
int64_t parameterCount(int64_t f, int64_t s) {
    const int64_t gate = (s + f) * s + s;
    const int64_t hidden0 = 2 * ((s + f) * s + s);
    const int64_t hidden1 = 2 * (s * s + s);
    const int64_t output = s * f + f;
    const int64_t stateMarker = s + 1;
    return gate + hidden0 + hidden1 + output + stateMarker;
}

// A small fixed generator, so that every platform writes the same bytes.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : x(seed) {}
    // Uniform in [-1, 1).
    float next() {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }

private:
    uint32_t x;
};

// Inputs by outputs, scaled so that the pre-activations stay near unit size.
MatrixData randomMatrix(Lcg& rng, int32_t rows, int32_t cols) {
    MatrixData m{rows, cols, std::vector<float>(static_cast<size_t>(rows) * static_cast<size_t>(cols))};
    const float scale = 1.0f / std::sqrt(static_cast<float>(rows));
    for (float& v : m.values) v = rng.next() * scale;
    return m;
}

std::vector<float> randomBias(Lcg& rng, int32_t n) {
    std::vector<float> b(static_cast<size_t>(n));
    for (float& v : b) v = 0.1f * rng.next();
    return b;
}

}  // namespace

BenchNetworkShape benchNetworkShape(int32_t workingRate, int64_t targetParameters) {
    DemoModelOptions options;
    options.workingRate = workingRate;
    const auto features = static_cast<int32_t>(demoGeometry(options).bandWidths.size());
    BenchNetworkShape best{features, 1, parameterCount(features, 1)};
    for (int32_t s = 2; s <= 1024; ++s) {
        const int64_t n = parameterCount(features, s);
        if (std::llabs(n - targetParameters) < std::llabs(best.parameters - targetParameters)) {
            best = {features, s, n};
        }
    }
    return best;
}

std::vector<uint8_t> benchNetworkWeights(const BenchNetworkShape& shape, uint32_t seed) {
    Lcg rng(seed);
    const int32_t f = shape.features;
    const int32_t s = shape.state;
    const MatrixData gate = randomMatrix(rng, s + f, s);
    const std::vector<float> gateBias = randomBias(rng, s);
    std::vector<MatrixData> linear{randomMatrix(rng, s + f, s), randomMatrix(rng, s, s)};
    std::vector<std::vector<float>> linearBias{randomBias(rng, s), randomBias(rng, s)};
    std::vector<MatrixData> nonLinear{randomMatrix(rng, s + f, s), randomMatrix(rng, s, s), randomMatrix(rng, s, f)};
    std::vector<std::vector<float>> nonLinearBias{randomBias(rng, s), randomBias(rng, s), randomBias(rng, f)};
    // The modify runtime reads its state size from the rows of the last linear matrix,
    // which no layer uses when both lists are this long.
    linear.push_back(MatrixData{s, 1, std::vector<float>(static_cast<size_t>(s), 0.0f)});
    linearBias.push_back({0.0f});

    WeightWriter w;
    w.addString("Version", "0.0.5")
        .addMatrices("WeightLinear", linear)
        .addFloatVectors("BaesLinear", linearBias)
        .addMatrices("WeightNonLinear", nonLinear)
        .addFloatVectors("BaesNonLinear", nonLinearBias)
        .addMatrix("WeightGRU", gate)
        .addFloats("BaesGRU", gateBias);
    return w.bytes();
}

std::vector<uint8_t> buildBenchContainer(int32_t workingRate) {
    DemoModelOptions options;
    options.workingRate = workingRate;
    return buildNativeContainer(demoFrameProcessorDocument(options), benchNetworkWeights(benchNetworkShape(workingRate)));
}

}  // namespace tolva_tools::demo
