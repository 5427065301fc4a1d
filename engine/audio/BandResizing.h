#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::Audio::Manipulators {

// Reduces a spectrum to octave-grouped bands: the first 2n >> (k + 1) bins stay,
// the rest are summed in groups whose width starts at 2 and doubles every octave.
// n = 256, k = 2: bins 0-63, 32 sums of two bins, 32 sums of four bins. k = 0
// leaves the vector unchanged.
void vectorSizeReducer(std::vector<float>& v, size_t k);

// The inverse layout: grows m band values to (m * 2^(k+1)) / (k + 2) bins and puts
// each band's value on every bin of its band (m = 128, k = 2 gives 256 bins).
void vectorSizeEnlarger(std::vector<float>& v, size_t k);

}  // namespace TOLVA::Audio::Manipulators
