/*
 * Looks up the weight records of the factorised GRU by key and ties them to the members of
 * GruSepDenseParams. The two stages share six base names, told apart by a digit added at lookup,
 * while the normalisation, reset and last-layer records have fixed keys. Apart from the two
 * groups, the members are references, so the weight set has to outlive this object.
 */
#include "inference/networks/gru/GruSepDenseParams.h"

namespace TOLVA::INFER::GRU {
namespace {

// These six are base names: numbered() adds the stage digit, so "WeightLinears" is looked up as
// "WeightLinears1" and "WeightLinears2". That gives 12 keys, and the ten below bring the total to
// 22.
constexpr char kWeightLinears[] = "WeightLinears";
constexpr char kBiasLinears[] = "BiasLinears";
constexpr char kWeightNonLinears[] = "WeightNonLinears";
constexpr char kBiasNonLinears[] = "BiasNonLinears";
constexpr char kWeightGrus[] = "WeightGRUs";
constexpr char kBiasGrus[] = "BiasGRUs";
constexpr char kBiasLinearNorm[] = "BiasLinearNorm";
constexpr char kBiasNonLinearNorm[] = "BiasNonLinearNorm";
constexpr char kGainLinearNorm[] = "GainLinearNorm";
constexpr char kGainNonLinearNorm[] = "GainNonLinearNorm";
// Here the digit belongs to the key itself, so these names must not go through numbered().
constexpr char kWeightGruResets1[] = "WeightGRU_resets1";
constexpr char kBiasGruResets1[] = "BiasGRU_resets1";
constexpr char kWeightGruResets2[] = "WeightGRU_resets2";
constexpr char kBiasGruResets2[] = "BiasGRU_resets2";
constexpr char kWlast[] = "Wlast";
constexpr char kBlast[] = "Blast";

using Vectors = std::vector<std::vector<float>>;

// The name of a value of group n (1 or 2).
std::string numbered(const char* name, int n) { return name + std::to_string(n); }

using Containers::Matrix;

}  // namespace

// Members are initialised in the order the header declares them, whatever the order of this list.
// Moving a member there changes which missing record is reported first.
GruSepDenseParams::GruSepDenseParams(const Weight* weight)
    : group1(weight, numbered(kWeightLinears, 1), numbered(kBiasLinears, 1), numbered(kWeightNonLinears, 1),
             numbered(kBiasNonLinears, 1), numbered(kWeightGrus, 1), numbered(kBiasGrus, 1)),
      group2(weight, numbered(kWeightLinears, 2), numbered(kBiasLinears, 2), numbered(kWeightNonLinears, 2),
             numbered(kBiasNonLinears, 2), numbered(kWeightGrus, 2), numbered(kBiasGrus, 2)),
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
