#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva_fuzz {

// Reads the bytes as a weight record stream (whole and by a size taken from the
// first byte) and runs the version and typed lookups on every record. Returns
// whether the whole stream was read as a weight record with a version.
bool fuzzWeight(const uint8_t* data, std::size_t size);

}  // namespace tolva_fuzz
