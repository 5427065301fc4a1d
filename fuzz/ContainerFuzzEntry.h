#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva_fuzz {

// A fixture key for encrypted entries of the seed containers (not a deployment key).
inline constexpr const char* kFuzzCipherKey = "2b7e151628aed2a6abf7158809cf4f3c";
inline constexpr const char* kFuzzCipherIv = "000102030405060708090a0b0c0d0e0f";

// Sets the fixture key in the environment; call once before the first input.
void setFuzzCipherKey();

// Opens the bytes as a model container in configuration-only and full mode and runs
// the configuration lookups and file fetches. Engine exceptions are expected; a
// crash, a sanitizer report or an escaping assertion is a finding. Returns whether
// the container opened in full mode with every listed file fetched.
bool fuzzContainer(const uint8_t* data, std::size_t size);

}  // namespace tolva_fuzz
