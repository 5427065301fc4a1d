/*
 * Binds a GRU model's dense weights and biases to the values in the weight map. One constructor
 * puts up with absent records and the other throws, so the choice of constructor decides whether a
 * gap shows up later as an empty value or at once.
 */
#include "inference/networks/gru/GruParams.h"

namespace TOLVA::INFER::GRU {
namespace {

// The keys must match the map letter for letter, "Baes" included; a changed one would quietly
// select the fallback.
constexpr char kWeightLinear[] = "WeightLinear";
constexpr char kBaesLinear[] = "BaesLinear";
constexpr char kWeightNonLinear[] = "WeightNonLinear";
constexpr char kBaesNonLinear[] = "BaesNonLinear";
constexpr char kWeightGru[] = "WeightGRU";
constexpr char kBaesGru[] = "BaesGRU";

using Matrices = std::vector<Containers::Matrix>;
using Vectors = std::vector<std::vector<float>>;

}  // namespace

// A null `weight` leaves the six references on the empty members of this same object.
GruParams::GruParams(const Weight* weight)
    : linearWeights(WeightLookup::lenient<Matrices>(weight, kWeightLinear, emptyMatrices)),
      linearBiases(WeightLookup::lenient<Vectors>(weight, kBaesLinear, emptyVectors)),
      nonLinearWeights(WeightLookup::lenient<Matrices>(weight, kWeightNonLinear, emptyMatrices)),
      nonLinearBiases(WeightLookup::lenient<Vectors>(weight, kBaesNonLinear, emptyVectors)),
      gruWeight(WeightLookup::lenient<Containers::Matrix>(weight, kWeightGru, emptyMatrix)),
      gruBias(WeightLookup::lenient<std::vector<float>>(weight, kBaesGru, emptyVector)) {}

// The first name that fails throws, and the later ones are not looked up. A weight name swapped
// with a bias name fails the type test, but swapped linear and non-linear names pass, since their
// records have the same types.
GruParams::GruParams(const Weight* weight, const std::string& linearWeightsName, const std::string& linearBiasesName,
                     const std::string& nonLinearWeightsName, const std::string& nonLinearBiasesName,
                     const std::string& gruWeightName, const std::string& gruBiasName)
    : linearWeights(WeightLookup::strict<Matrices>(weight, linearWeightsName)),
      linearBiases(WeightLookup::strict<Vectors>(weight, linearBiasesName)),
      nonLinearWeights(WeightLookup::strict<Matrices>(weight, nonLinearWeightsName)),
      nonLinearBiases(WeightLookup::strict<Vectors>(weight, nonLinearBiasesName)),
      gruWeight(WeightLookup::strict<Containers::Matrix>(weight, gruWeightName)),
      gruBias(WeightLookup::strict<std::vector<float>>(weight, gruBiasName)) {}

}  // namespace TOLVA::INFER::GRU
