/*
 * Turns the results of two kinds of check into model loading exceptions: a scan of the raw bytes,
 * and a pass over the ports declared by a runtime already made.
 */
#include "inference/onnxruntime/OnnxModelChecks.h"

#include <string>

#include "common/QimException.h"
#include "inference/NetworkPorts.h"
#include "inference/onnxruntime/OnnxGraphScan.h"

namespace TOLVA::INFER {

void refuseUnboundedGraph(const std::vector<uint8_t>& modelBytes) {
    const GraphScan scan = scanGraph(modelBytes.data(), modelBytes.size());
    // The refusal is tested first, so a scan that is also unreadable still reports the node's own
    // reason, not the general message below.
    if (scan.refusal) {
        throw COMMON::QimModelLoadingException("OnnxExecutableNetwork: " + *scan.refusal);
    }
    if (!scan.readable) {
        throw COMMON::QimModelLoadingException("OnnxExecutableNetwork: the graph cannot be read to look for loops");
    }
}

void requireDeclaredPortsWithinCap(const OnnxExecutableNetworkRuntime& runtime) {
    for (size_t i = 0; i < runtime.GetInputCount(); ++i) requirePortWithinCap(runtime.GetTensorInfo(true, i), "input");
    for (size_t i = 0; i < runtime.GetOutputCount(); ++i) requirePortWithinCap(runtime.GetTensorInfo(false, i), "output");
}

}  // namespace TOLVA::INFER
