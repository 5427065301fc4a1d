#pragma once

#include <cstdint>
#include <string>

namespace TOLVA::INFER::GRU {

// The native network architectures, selected by a weight's "Version" text.
enum NetworkType : int32_t {
    None = 0,
    LayerNorm = 1,
    Mini = 2,
    MiniFp16 = 3,  // recognised, not supported
    Modify = 4,
    ModifyVad = 5,
    SepDense = 6,
};

// Exact, case-sensitive match of the version text; None for any other text.
NetworkType getGruNetworkType(const std::string& version);

}  // namespace TOLVA::INFER::GRU
