#include "inference/onnxruntime/OnnxRuntimeFirstUse.h"
#include "sdk/FrameProcessorFactory.h"

namespace TOLVA {

// The native networks register no exit-time teardown; ONNX Runtime does, on first use.
void settleFrameProcessorRuntimes() noexcept { INFER::settleOnnxRuntime(); }

}  // namespace TOLVA
