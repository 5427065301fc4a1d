#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inference/IExecutableNetwork.h"

// What a loaded network's ports must be for a frame processor to run it on every
// frame, checked when the session opens, and the per-frame check of its outputs.
namespace TOLVA::INFER {

// QimModelLoadingException "Invalid <model>: <reason>": a network the document cannot
// run on every frame.
[[noreturn]] void refuseNetwork(const std::string& model, const std::string& reason);

// Elements of any one network port, input, output or recurrent state, of either
// engine: a real state holds thousands, and each element costs memory and time on
// every frame.
inline constexpr int64_t kMaxModelPortElements = 1000000;

// A port with fixed dims of more than kMaxModelPortElements elements is refused
// (QimModelLoadingException naming the port); `what` says whose ("input", "output").
void requirePortWithinCap(const TensorInfo& port, const char* what);

// The same for every port of the network with fixed dims, inputs and outputs.
void requirePortsWithinCap(IExecutableNetwork& network);

// Makes input port `index` take exactly `count` float32 values, or refuses the network
// with QimModelLoadingException "Invalid <model>: ..." naming the port, its size and the
// document's: a port with fixed dims must hold exactly count elements; a network that
// fixes the count itself (fixedInputCount) must fix it to count; open dims are reshaped
// to the port's own dims with the last open one taking what the fixed ones leave and
// the others 1. Returns the dims the port has afterwards, for callers that reshape it
// again before each evaluation (a native network reopens it after every run).
std::vector<long> fitInputPort(IExecutableNetwork& network, size_t index, size_t count, const std::string& model);

// Makes output port `index` give exactly `count` values (`what`, e.g. "gains"), or
// refuses the network with QimModelLoadingException "Invalid <model>: ..." naming the
// port, its size and the document's: a network that fixes the count itself
// (fixedOutputCount) must fix it to count; open dims are given the count once, as
// fitInputPort does, and capped as inputs are; fixed dims must hold exactly count.
void fitOutputPort(IExecutableNetwork& network, size_t index, size_t count, const std::string& what,
                   const std::string& model);

// Fills every input port but the first `written` with zeros: the network reads them
// on its first run, and the caller never writes them. An open or element-less
// (typeless) port there is refused as one that nothing fills.
void zeroInputsAfter(IExecutableNetwork& network, size_t written, const std::string& model);

// Per frame, no allocation unless it throws: the `count` floats at `data`, read from
// output port `port`, must all be finite, else QimFrameProcessingException
// "<owner>: the network's output "<name>" holds a value that is not finite".
void requireFiniteOutput(const Tensor& port, const float* data, size_t count, const char* owner);

}  // namespace TOLVA::INFER
