#include "inference/networks/gru/mini/GruMiniParams.h"

#include "inference/networks/gru/GruParams.h"

namespace TOLVA::INFER::GRU::MINI {
namespace {

constexpr char kWeightLinear[] = "WeightLinear";
constexpr char kBaesLinear[] = "BaesLinear";
constexpr char kWeightGru[] = "WeightGRU";
constexpr char kBaesGru[] = "BaesGRU";

using Tensors = std::vector<BLAS::Tensor>;

}  // namespace

// Braced initialisation evaluates the lookups in field order, which fixes the name a
// failure reports.
GruMiniParams::GruMiniParams(const Weight* weight)
    : weights{WeightLookup::strict<Tensors>(weight, kWeightLinear), WeightLookup::strict<Tensors>(weight, kBaesLinear),
              WeightLookup::strict<BLAS::Tensor>(weight, kWeightGru),
              WeightLookup::strict<BLAS::Tensor>(weight, kBaesGru)} {}

}  // namespace TOLVA::INFER::GRU::MINI
