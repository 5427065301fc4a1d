#pragma once

#include <cstdint>
#include <vector>

#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"

// What an ONNX Runtime model must be before a network is made from it; each failure
// is QimModelLoadingException naming what is wrong.
namespace TOLVA::INFER {

// A graph holding a Loop node (in any subgraph or function) is refused with the node's
// name: no bound holds on the time one evaluation takes. So is a graph that cannot be
// walked.
void refuseUnboundedGraph(const std::vector<uint8_t>& modelBytes);

// A declared port with fixed dims past the port cap is refused before any tensor is
// made for it.
void requireDeclaredPortsWithinCap(const OnnxExecutableNetworkRuntime& runtime);

}  // namespace TOLVA::INFER
