#include "inference/networks/gru/mini/GruMiniModule.h"

#include <utility>
#include <vector>

#include "common/Assert.h"
#include "mlops/layers/Activations.h"
#include "mlops/layers/Linear.h"

namespace TOLVA::INFER::GRU::MINI {
namespace {

constexpr const char* kUnit = "gru_mini_module";
constexpr size_t kLinearCount = 4;  // candidate and the three head layers

[[noreturn]] void wrongSizes(size_t line) {
    COMMON::handleAssert("GruMiniModule::GruMiniModule: wrong weights' sizes.", kUnit, line, "GruMiniModule");
}

}  // namespace

GruMiniModule::GruMiniModule(const GruMiniWeights& weights) : blas(BLAS::TolvaBlas::create()) {
    const auto& w = weights.linearWeights;
    const auto& b = weights.linearBiases;
    if (w.size() < kLinearCount || b.size() < kLinearCount || w.back().getShape().size() != 2) wrongSizes(__LINE__);
    stateIndex = {w.back().getShape()[1]};

    auto gate = std::make_shared<nn::Linear>(weights.gruWeight, weights.gruBias);
    auto sigmoid = std::make_shared<nn::Sigmoid>();
    auto relu = std::make_shared<nn::Relu>();
    auto tanh = std::make_shared<nn::Tanh>();
    updateGate = std::make_shared<nn::Sequential>(std::vector<std::shared_ptr<nn::Layer>>{gate, sigmoid});
    candidate = std::make_shared<nn::Sequential>(
        std::vector<std::shared_ptr<nn::Layer>>{std::make_shared<nn::Linear>(w[0], b[0]), tanh});
    head = std::make_shared<nn::Sequential>(std::vector<std::shared_ptr<nn::Layer>>{
        std::make_shared<nn::Linear>(w[1], b[1]), relu, std::make_shared<nn::Linear>(w[2], b[2]), relu,
        std::make_shared<nn::Linear>(w[3], b[3]), sigmoid});

    // The state is read from the front of the gate's input, so it must fit there.
    if (stateIndex[0] > weights.gruWeight.getShape()[1]) wrongSizes(__LINE__);
}

BLAS::Tensor GruMiniModule::forward(BLAS::Tensor&& x) const {
    const size_t s = stateIndex[0];
    const BLAS::Tensor z = updateGate->forward(static_cast<const BLAS::Tensor&>(x));

    // g = (1 - z) * h
    std::vector<float> g(z.size());
    blas->vectorMultiplyBySymmetricCoefficient(x.data().data(), s, z.data().data(), z.size(), g.data(), g.size());

    std::vector<float> joined(g);
    joined.insert(joined.end(), x.data().begin() + static_cast<std::ptrdiff_t>(s), x.data().end());
    const size_t joinedSize = joined.size();
    BLAS::Tensor c = candidate->forward(static_cast<const BLAS::Tensor&>(BLAS::Tensor(std::move(joined), {joinedSize})));

    std::vector<float> p;
    blas->vectorMultVector(c.data(), z.data(), p);
    // new state = z * c + (1 - z) * h
    blas->vectorPlusVector(p.data(), p.size(), g.data(), g.size(), x.data().data(), s);
    return head->forward(std::move(c));
}

BLAS::Tensor GruMiniModule::forward(const BLAS::Tensor& /*x*/) const { return BLAS::Tensor(); }

}  // namespace TOLVA::INFER::GRU::MINI
