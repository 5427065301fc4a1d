#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace TOLVA::INFER {

// What a walk over a model's graph found.
struct GraphScan {
    bool readable = true;                // false: the bytes could not be walked within bounds
    std::optional<std::string> refusal;  // why ONNX Runtime must not be given the model, naming the node
};

// Subgraphs (If branches and the like) may nest this many levels below the main graph
// or a function body. The time ONNX Runtime takes to make a session doubles with each
// level (16 levels took 1.6 s, 30 did not finish in a minute), and a denoising network
// needs none or one.
inline constexpr int kMaxSubgraphDepth = 4;

// Walks the nodes of an ONNX Runtime model held in memory, in either format ONNX
// Runtime reads from bytes (its own ORT format, known by the identifier "ORTM", or an
// ONNX protobuf), through every subgraph and model-local function, before ONNX Runtime
// sees the model. Refused, with the node's (or initializer's) name:
// - Loop, Scan and SequenceMap nodes of the default operator set: their number of
//   steps is data, so one evaluation may take any time;
// - model-local functions that call themselves, directly or through others (ONNX
//   Runtime inlines functions while it makes the session, without end);
// - subgraphs nested deeper than kMaxSubgraphDepth;
// - tensors stored as external data, which ONNX Runtime would read from a file named
//   by the model, relative to the host's working folder.
// Every read is bounds-checked, and the work is linear in the model's size: each byte
// of a protobuf is read once, and flatbuffer tables are visited at most once per four
// bytes of the model.
GraphScan scanGraph(const uint8_t* data, size_t size);

}  // namespace TOLVA::INFER
