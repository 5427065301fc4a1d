/*
 * Runs the voice-activity runtime in place: the caller writes features into the input buffer,
 * evaluate() leaves the result at its start, and the next frame's features overwrite it. A result
 * must therefore be read before the next write.
 */
#include "inference/executable-networks/gru/GruModifyVadExecutableNetwork.h"

#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::INFER::GRU {

GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork(
    const std::shared_ptr<GruModifyVadExecutableNetworkRuntime>& runtimeNetworkPtr)
    : GruExecutableNetworkBase(runtimeNetworkPtr ? runtimeNetworkPtr->GetStateSize() : 0), runtime(runtimeNetworkPtr) {
    if (!runtime) {
        COMMON::handleAssert(
            "GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr.",
            "tolva_gru_modify_vad_executable_network", __LINE__, "GruModifyVadExecutableNetwork");
    }
    // The base constructor made the ports with its own getters, since virtual calls there do not
    // reach this class. They are built again after the resize, to carry the buffer's address and
    // the dims [1, 244] and [1].
    input.resize(kInputSize);
    inputs = {getInputTensor(), getStateTensor()};
    outputs = {getOutputTensor(), getStateTensor()};
}

void GruModifyVadExecutableNetwork::reshapeTensor(const Tensor& /*tensor*/, const std::vector<long>& /*dims*/) {
    throw COMMON::QimInvalidParameterException(
        "GruModifyVadExecutableNetwork::reshapeTensor: Reshape not supported for vad");
}

void GruModifyVadExecutableNetwork::evaluate() {
    runGuarded(*runtime);
    // The run may leave another length; the resize restores room for the next features and keeps
    // the first float, the result.
    input.resize(kInputSize);
    validateTensorsData();
}

void GruModifyVadExecutableNetwork::reset() {
    throw COMMON::QimRuntimeErrorException("GruModifyVadExecutableNetwork::reset: Not implemented");
}

// Also reached from runGuarded when a run fails. Unlike the base version it leaves the Output dims
// alone.
void GruModifyVadExecutableNetwork::validateTensorsData() {
    inputs[0].data = bufferOf(input);
    outputs[0].data = bufferOf(input);
    inputs.back().data = bufferOf(state);
    outputs.back().data = bufferOf(state);
}

Tensor GruModifyVadExecutableNetwork::getInputTensor() {
    return Tensor{bufferOf(input), TensorInfo{"Input", {1, static_cast<long>(input.size())}, TensorPrecision::Float32,
                                              TensorLayout::NC}};
}

Tensor GruModifyVadExecutableNetwork::getOutputTensor() {
    return Tensor{bufferOf(input), TensorInfo{"Output", {1}, TensorPrecision::Float32, TensorLayout::C}};
}

}  // namespace TOLVA::INFER::GRU
