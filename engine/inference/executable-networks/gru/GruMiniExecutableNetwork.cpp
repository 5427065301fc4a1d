/*
 * Runs a shared mini runtime on one input tensor that carries state and features together, and
 * exposes fixed-size ports onto the tensors. The caller writes features through the Input port,
 * calls evaluate() and reads the Output port. Tensors and scratch belong to the network, so one
 * runtime can serve several networks.
 */
#include "inference/executable-networks/gru/GruMiniExecutableNetwork.h"

#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::INFER::GRU {

GruMiniExecutableNetwork::GruMiniExecutableNetwork(
    const std::shared_ptr<MINI::GruMiniExecutableNetworkRuntime>& runtimeNetworkPtr)
    : runtime(runtimeNetworkPtr) {
    if (!runtime) {
        COMMON::handleAssert("GruMiniExecutableNetwork::GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr",
                             "tolva_gru_mini_executable_network", __LINE__, "GruMiniExecutableNetwork");
    }
    // With an input size of 10 and a state size of 4, the Input port starts at element 4 and has
    // dims [1, 6]. A state larger than the input would put the pointer past the tensor.
    const size_t inputSize = runtime->inputSize();
    const size_t stateSize = runtime->stateSize();  // at most inputSize (checked by the module)
    inputTensor = BLAS::Tensor(BLAS::ShapeType{inputSize});
    outputTensor = BLAS::Tensor(BLAS::ShapeType{runtime->outputSize()});
    // The port's dims give the room behind its data: the features only.
    inputs = {Tensor{inputTensor.data().data() + stateSize,
                     TensorInfo{"Input", {1, static_cast<long>(inputSize - stateSize)}, TensorPrecision::Float32,
                                TensorLayout::NC}}};
    outputs = {Tensor{outputTensor.data().data(),
                      TensorInfo{"Output", {1, static_cast<long>(outputTensor.size())}, TensorPrecision::Float32,
                                 TensorLayout::NC}}};
}

std::vector<Tensor>& GruMiniExecutableNetwork::getInputs() { return inputs; }

std::vector<Tensor>& GruMiniExecutableNetwork::getOutputs() { return outputs; }

void GruMiniExecutableNetwork::reshapeTensor(const Tensor& /*tensor*/, const std::vector<long>& /*dims*/) {
    throw COMMON::QimFrameProcessingException(
        "GruMiniExecutableNetwork::reshapeTensor: PNC model inputs and outputs cannot be reshaped.");
}

// The step writes straight into the output tensor, which keeps its shape [O]: the
// module computes exactly outputSize() values.
void GruMiniExecutableNetwork::evaluate() {
    runtime->run(inputTensor, outputTensor.data().data(), scratch);
    outputs[0].data = outputTensor.data().data();
}

void GruMiniExecutableNetwork::reset() {
    throw COMMON::QimRuntimeErrorException("GruMiniExecutableNetwork::reset: Not implemented");
}

void GruMiniExecutableNetwork::setOutputBlasTensor(const BLAS::Tensor& tensor) {
    // The assignment may change the buffer, so the port is pointed at it again. The port's dims
    // stay as built, so the tensor must hold outputSize() values.
    outputTensor = tensor;
    outputs[0].data = outputTensor.data().data();
}

}  // namespace TOLVA::INFER::GRU
