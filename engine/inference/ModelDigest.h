#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TOLVA::INFER {

// The SHA-256 digest of a model's bytes (32 raw bytes): the half of the cache keys that
// tells models with one uid but other bytes apart.
std::string modelDigest(const std::vector<uint8_t>& bytes);

}  // namespace TOLVA::INFER
