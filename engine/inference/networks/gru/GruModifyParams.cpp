/*
 * Binds the normalisation and reset-gate records of a GRU model to references, next to the dense
 * records that GruParams binds, without copying a value.
 */
#include "inference/networks/gru/GruModifyParams.h"

namespace TOLVA::INFER::GRU {
namespace {

// These keys are compared as exact text; a misspelt one gives the empty fallback, not an error at
// the lookup.
constexpr char kBiasLinearNorm[] = "BiasLinearNorm";
constexpr char kBiasNonLinearNorm[] = "BiasNonLinearNorm";
constexpr char kGainLinearNorm[] = "GainLinearNorm";
constexpr char kGainNonLinearNorm[] = "GainNonLinearNorm";
constexpr char kWeightGruReset[] = "WeightGRU_reset";
constexpr char kBiasGruReset[] = "BiasGRU_reset";

using Vectors = std::vector<std::vector<float>>;

}  // namespace

// `params` is declared first and therefore built first, so its empty members can serve as
// fallbacks here. A norm list that falls back has size 0, which the layer-norm constructor rejects
// as soon as the model has a hidden layer.
GruModifyParams::GruModifyParams(const Weight* weight)
    : params(weight),
      linearBiasNorms(WeightLookup::lenient<Vectors>(weight, kBiasLinearNorm, params.emptyVectors)),
      nonLinearBiasNorms(WeightLookup::lenient<Vectors>(weight, kBiasNonLinearNorm, params.emptyVectors)),
      linearGainNorms(WeightLookup::lenient<Vectors>(weight, kGainLinearNorm, params.emptyVectors)),
      nonLinearGainNorms(WeightLookup::lenient<Vectors>(weight, kGainNonLinearNorm, params.emptyVectors)),
      gruResetWeight(WeightLookup::lenient<Containers::Matrix>(weight, kWeightGruReset, params.emptyMatrix)),
      gruResetBias(WeightLookup::lenient<std::vector<float>>(weight, kBiasGruReset, params.emptyVector)) {}

}  // namespace TOLVA::INFER::GRU
