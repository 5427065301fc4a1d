#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace TOLVA::INFER {

// What a walk over a model's graph found.
struct GraphScan {
    bool readable = true;             // false: the bytes could not be walked within bounds
    std::optional<std::string> loop;  // the name of a Loop node, when the graph holds one
};

// Walks the nodes of an ONNX Runtime model held in memory, in either format ONNX
// Runtime reads from bytes (its own ORT format, known by the identifier "ORTM", or an
// ONNX protobuf), through every subgraph and model-local function, looking for a Loop
// node of the default operator set: its trip count and its condition are data, so one
// evaluation of such a graph may take any time. Every read is bounds-checked; nesting
// and the number of tables visited are bounded.
GraphScan scanForLoops(const uint8_t* data, size_t size);

}  // namespace TOLVA::INFER
