#include "inference/networks/gru/mini/GruMiniModule.h"

#include <vector>

#include "common/Assert.h"
#include "mlops/functional/native/Activations.h"
#include "mlops/layers/Linear.h"

namespace TOLVA::INFER::GRU::MINI {
namespace {

constexpr const char* kUnit = "gru_mini_module";
constexpr size_t kLinearCount = 4;  // candidate and the three head layers

[[noreturn]] void wrongSizes(size_t line) {
    COMMON::handleAssert("GruMiniModule::GruMiniModule: wrong weights' sizes.", kUnit, line, "GruMiniModule");
}

bool isMatrix(const BLAS::Tensor& t, size_t rows, size_t cols) {
    const auto& shape = t.getShape();
    return shape.size() == 2 && shape[0] == rows && shape[1] == cols;
}

// The layers chain the input [S + F] through the gate [S] and the candidate [S], then
// the head [H1] -> [S] -> [N]; the state size S and the output count N are read from
// the last "WeightLinear" tensor. A tensor that breaks the chain would make every
// frame fail, and a fifth one of another shape would make the network claim outputs
// it never computes, so every tensor must agree with the fourth.
bool chainAgrees(const GruMiniWeights& weights) {
    const auto& w = weights.linearWeights;
    if (w[3].getShape().size() != 2 || weights.gruWeight.getShape().size() != 2) return false;
    const size_t outputs = w[3].getShape()[0];
    const size_t state = w[3].getShape()[1];
    const size_t input = weights.gruWeight.getShape()[1];
    if (state > input || !isMatrix(weights.gruWeight, state, input) || !isMatrix(w[0], state, input)) return false;
    if (w[1].getShape().size() != 2) return false;
    const size_t hidden = w[1].getShape()[0];
    if (!isMatrix(w[1], hidden, state) || !isMatrix(w[2], state, hidden)) return false;
    for (size_t i = kLinearCount; i < w.size(); ++i) {
        if (!isMatrix(w[i], outputs, state)) return false;
    }
    return true;
}

}  // namespace

GruMiniModule::GruMiniModule(const GruMiniWeights& weights) : blas(BLAS::TolvaBlas::create()) {
    const auto& w = weights.linearWeights;
    const auto& b = weights.linearBiases;
    if (w.size() < kLinearCount || b.size() < kLinearCount || !chainAgrees(weights)) wrongSizes(__LINE__);
    stateIndex = {w.back().getShape()[1]};

    gateLinear = std::make_shared<nn::Linear>(weights.gruWeight, weights.gruBias);
    candidateLinear = std::make_shared<nn::Linear>(w[0], b[0]);
    headLinear1 = std::make_shared<nn::Linear>(w[1], b[1]);
    headLinear2 = std::make_shared<nn::Linear>(w[2], b[2]);
    headLinear3 = std::make_shared<nn::Linear>(w[3], b[3]);
}

BLAS::Tensor GruMiniModule::forward(BLAS::Tensor&& x) const {
    GruMiniScratch scratch;
    BLAS::Tensor out(BLAS::ShapeType{headLinear3->outputSize()});
    forward(x, out.data().data(), scratch);
    return out;
}

BLAS::Tensor GruMiniModule::forward(const BLAS::Tensor& /*x*/) const { return BLAS::Tensor(); }

void GruMiniModule::forward(BLAS::Tensor& x, float* out, GruMiniScratch& scratch) const {
    namespace F = nn::Functional;
    const size_t s = stateIndex[0];
    std::vector<float>& xs = x.data();
    std::vector<float>& z = scratch.z;
    z.resize(gateLinear->outputSize());
    gateLinear->forwardInto(xs.data(), xs.size(), z.data(), *blas);
    F::sigmoid(z.data(), z.size());

    // g = (1 - z) * h
    std::vector<float>& g = scratch.g;
    g.resize(z.size());
    blas->vectorMultiplyBySymmetricCoefficient(xs.data(), s, z.data(), z.size(), g.data(), g.size());

    std::vector<float>& joined = scratch.joined;
    joined.assign(g.begin(), g.end());
    joined.insert(joined.end(), xs.begin() + static_cast<std::ptrdiff_t>(s), xs.end());
    std::vector<float>& c = scratch.c;
    c.resize(candidateLinear->outputSize());
    candidateLinear->forwardInto(joined.data(), joined.size(), c.data(), *blas);
    F::tanh(c.data(), c.size());

    blas->vectorMultVector(c, z, scratch.p);
    // new state = z * c + (1 - z) * h
    blas->vectorPlusVector(scratch.p.data(), scratch.p.size(), g.data(), g.size(), xs.data(), s);

    std::vector<float>& h1 = scratch.hidden1;
    h1.resize(headLinear1->outputSize());
    headLinear1->forwardInto(c.data(), c.size(), h1.data(), *blas);
    F::relu(h1.data(), h1.size());
    std::vector<float>& h2 = scratch.hidden2;
    h2.resize(headLinear2->outputSize());
    headLinear2->forwardInto(h1.data(), h1.size(), h2.data(), *blas);
    F::relu(h2.data(), h2.size());
    headLinear3->forwardInto(h2.data(), h2.size(), out, *blas);
    F::sigmoid(out, headLinear3->outputSize());
}

}  // namespace TOLVA::INFER::GRU::MINI
