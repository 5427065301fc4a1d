#include "inference/networks/gru/GruSepDenseParams.h"

namespace TOLVA::INFER::GRU {
namespace {

const std::string kWeightLinears = "WeightLinears";
const std::string kBiasLinears = "BiasLinears";
const std::string kWeightNonLinears = "WeightNonLinears";
const std::string kBiasNonLinears = "BiasNonLinears";
const std::string kWeightGrus = "WeightGRUs";
const std::string kBiasGrus = "BiasGRUs";
const std::string kBiasLinearNorm = "BiasLinearNorm";
const std::string kBiasNonLinearNorm = "BiasNonLinearNorm";
const std::string kGainLinearNorm = "GainLinearNorm";
const std::string kGainNonLinearNorm = "GainNonLinearNorm";
const std::string kWeightGruResets1 = "WeightGRU_resets1";
const std::string kBiasGruResets1 = "BiasGRU_resets1";
const std::string kWeightGruResets2 = "WeightGRU_resets2";
const std::string kBiasGruResets2 = "BiasGRU_resets2";
const std::string kWlast = "Wlast";
const std::string kBlast = "Blast";

using Vectors = std::vector<std::vector<float>>;
using Containers::Matrix;

}  // namespace

GruSepDenseParams::GruSepDenseParams(const Weight* weight)
    : group1(weight, kWeightLinears + "1", kBiasLinears + "1", kWeightNonLinears + "1", kBiasNonLinears + "1",
             kWeightGrus + "1", kBiasGrus + "1"),
      group2(weight, kWeightLinears + "2", kBiasLinears + "2", kWeightNonLinears + "2", kBiasNonLinears + "2",
             kWeightGrus + "2", kBiasGrus + "2"),
      linearBiasNorms(WeightLookup::strict<Vectors>(weight, kBiasLinearNorm)),
      nonLinearBiasNorms(WeightLookup::strict<Vectors>(weight, kBiasNonLinearNorm)),
      linearGainNorms(WeightLookup::strict<Vectors>(weight, kGainLinearNorm)),
      nonLinearGainNorms(WeightLookup::strict<Vectors>(weight, kGainNonLinearNorm)),
      gruResetWeight1(WeightLookup::strict<Matrix>(weight, kWeightGruResets1)),
      gruResetBias1(WeightLookup::strict<std::vector<float>>(weight, kBiasGruResets1)),
      gruResetWeight2(WeightLookup::strict<Matrix>(weight, kWeightGruResets2)),
      gruResetBias2(WeightLookup::strict<std::vector<float>>(weight, kBiasGruResets2)),
      lastWeight(WeightLookup::strict<Matrix>(weight, kWlast)),
      lastBias(WeightLookup::strict<std::vector<float>>(weight, kBlast)) {}

}  // namespace TOLVA::INFER::GRU
