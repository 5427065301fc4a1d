#pragma once

namespace TOLVA::INFER {

// ONNX Runtime registers much of its exit-time teardown only when it first makes an
// environment, a session, a tensor and a run. Doing all of that once here, on a
// one-node network, registers that teardown when the library loads, before the exit
// gate's place, instead of leaving it to a call of the host that the host's exit
// could meet inside ONNX Runtime. Safe to call before the library's other static
// initialisers have run. Returns false when ONNX Runtime failed; the first model then
// does the same work as before.
bool settleOnnxRuntime() noexcept;

}  // namespace TOLVA::INFER
