#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace TOLVA::TivReader {

// Deepest nesting of arrays and objects accepted in a container's documents.
// Deeper documents are refused, since copying or destroying them recurses once per
// level and would overflow the stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses [first, last) as exactly one JSON document in the parser's default mode
// (exceptions, no comments); a document nested deeper than kMaxJsonDepth throws
// std::runtime_error.
nlohmann::json parseBoundedJson(const uint8_t* first, const uint8_t* last);

}  // namespace TOLVA::TivReader
