#pragma once

namespace TOLVA::INFER {

// ONNX Runtime registers much of its exit-time teardown only when it first makes an
// environment, a session, a tensor and a run. Doing all of that once here, on a
// one-node network, registers that teardown at a moment the host chooses (its
// start-up) and moves the exit gate before it, instead of leaving it to the first
// model, which loads on an audio thread that may still be inside ONNX Runtime when
// the host exits. Returns false when ONNX Runtime failed; the first model then does
// the same work as before.
bool settleOnnxRuntime() noexcept;

}  // namespace TOLVA::INFER
