#pragma once

#include <cstdint>
#include <vector>

#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"

// What an ONNX Runtime model must be before a network is made from it; each failure
// is QimModelLoadingException naming what is wrong.
namespace TOLVA::INFER {

// Run before ONNX Runtime is given the bytes: a graph that scanGraph refuses (a node
// whose steps have no bound, a function calling itself, subgraphs nested too deep,
// external data) is refused with its reason, and so is a graph that cannot be walked.
void refuseUnboundedGraph(const std::vector<uint8_t>& modelBytes);

// A declared port with fixed dims past the port cap is refused before any tensor is
// made for it.
void requireDeclaredPortsWithinCap(const OnnxExecutableNetworkRuntime& runtime);

}  // namespace TOLVA::INFER
