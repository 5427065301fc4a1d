#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "containers/Matrix.h"
#include "inference/weights/Weight.h"

namespace TOLVA::INFER::GRU {

namespace WeightLookup {

// The value under name when the record exists and holds exactly a T; otherwise null.
template <typename T>
const T* find(const Weight* weight, const std::string& name) {
    if (weight == nullptr) return nullptr;
    const auto it = weight->find(name);
    if (it == weight->end()) return nullptr;
    const auto* any = dynamic_cast<const Containers::Any<T>*>(it->second.get());
    if (any == nullptr || !any->get()) return nullptr;
    return any->get().get();
}

// A missing or mistyped record leaves the fallback.
template <typename T>
const T& lenient(const Weight* weight, const std::string& name, const T& fallback) {
    const T* value = find<T>(weight, name);
    return value != nullptr ? *value : fallback;
}

// A missing or mistyped record throws std::logic_error, worded as the weight map does.
template <typename T>
const T& strict(const Weight* weight, const std::string& name) {
    const T* value = find<T>(weight, name);
    if (value == nullptr) throw std::logic_error("ERROR DATA With Key: " + name + "doesn't exists");
    return *value;
}

}  // namespace WeightLookup

// The dense-layer records of a native GRU model, referenced in the weight record (which
// outlives every runtime) and never copied. Lenient sets refer to their own empty values
// in place of a missing record; the runtimes' own checks then reject them.
class GruParams {
public:
    // Lenient lookups of "WeightLinear", "BaesLinear", "WeightNonLinear", "BaesNonLinear",
    // "WeightGRU" and "BaesGRU".
    explicit GruParams(const Weight* weight);
    // Strict lookups of the six given names, in field order.
    GruParams(const Weight* weight, const std::string& linearWeightsName, const std::string& linearBiasesName,
              const std::string& nonLinearWeightsName, const std::string& nonLinearBiasesName,
              const std::string& gruWeightName, const std::string& gruBiasName);
    GruParams(const GruParams&) = delete;
    GruParams& operator=(const GruParams&) = delete;

    // Fallbacks for lenient lookups; declared first so the references below may bind to them.
    const std::vector<Containers::Matrix> emptyMatrices;
    const std::vector<std::vector<float>> emptyVectors;
    const Containers::Matrix emptyMatrix;
    const std::vector<float> emptyVector;

    const std::vector<Containers::Matrix>& linearWeights;
    const std::vector<std::vector<float>>& linearBiases;
    const std::vector<Containers::Matrix>& nonLinearWeights;
    const std::vector<std::vector<float>>& nonLinearBiases;
    const Containers::Matrix& gruWeight;
    const std::vector<float>& gruBias;
};

}  // namespace TOLVA::INFER::GRU
