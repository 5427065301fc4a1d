#include "inference/executable-networks/gru/GruExecutableNetworkBase.h"

#include <algorithm>
#include <utility>

#include "common/QimException.h"

namespace TOLVA::INFER::GRU {
namespace {

constexpr char kInput[] = "Input";
constexpr char kOutput[] = "Output";
constexpr char kState[] = "State";

[[noreturn]] void invalid(const char* message) { throw COMMON::QimInvalidParameterException(message); }

}  // namespace

GruExecutableNetworkBase::GruExecutableNetworkBase(uint64_t stateSize) : state(stateSize, 0.0f) {
    inputs = {getInputTensor(), getStateTensor()};
    outputs = {getOutputTensor(), getStateTensor()};
}

std::vector<Tensor>& GruExecutableNetworkBase::getInputs() { return inputs; }

std::vector<Tensor>& GruExecutableNetworkBase::getOutputs() { return outputs; }

void GruExecutableNetworkBase::reshapeTensor(const Tensor& tensor, const std::vector<long>& dims) {
    const std::string name = tensor.getName();
    if (name != kInput && name != kOutput) {
        invalid("GruExecutableNetworkBase::reshapeTensor: Only input and output tensors may be reshaped.");
    }
    if (dims.size() != 2) invalid("GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions.");
    long count = 0;
    // An overflowing product is as invalid as a negative one.
    if (__builtin_mul_overflow(dims[0], dims[1], &count) || count < 0) {
        invalid("GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions.");
    }
    Tensor& port = name == kInput ? inputs[0] : outputs[0];
    if (&tensor != &port) invalid("GruExecutableNetworkBase::reshapeTensor: Invalid tensor to reshape.");
    // The dims are stored only after the resize, into storage that already has room (a
    // port's dims always have two values) or else into a copy made first: a failure in
    // either leaves the port's dims and buffer as they were, and a warm reshape
    // allocates nothing.
    std::vector<long> stored;
    if (port.info.dims.capacity() < dims.size()) stored = dims;
    input.resize(static_cast<size_t>(count));
    if (stored.empty()) {
        port.info.dims.assign(dims.begin(), dims.end());
    } else {
        port.info.dims = std::move(stored);
    }
    inputs[0].data = bufferOf(input);
}

void GruExecutableNetworkBase::reset() {
    std::fill(input.begin(), input.end(), 0.0f);
    std::fill(output.begin(), output.end(), 0.0f);
    std::fill(state.begin(), state.end(), 0.0f);
}

void GruExecutableNetworkBase::validateTensorsData() {
    inputs[0].data = bufferOf(input);
    outputs[0].data = bufferOf(output);
    outputs[0].info.dims = {1, static_cast<long>(output.size())};
    inputs.back().data = bufferOf(state);
    outputs.back().data = bufferOf(state);
}

Tensor GruExecutableNetworkBase::getInputTensor() {
    return Tensor{bufferOf(input), TensorInfo{kInput, {1, -1}, TensorPrecision::Float32, TensorLayout::NC}};
}

Tensor GruExecutableNetworkBase::getOutputTensor() {
    return Tensor{bufferOf(output), TensorInfo{kOutput, {1, -1}, TensorPrecision::Float32, TensorLayout::NC}};
}

Tensor GruExecutableNetworkBase::getStateTensor() {
    return Tensor{bufferOf(state), TensorInfo{kState, {1, static_cast<long>(state.size())}, TensorPrecision::Float32,
                                              TensorLayout::NC}};
}

void GruExecutableNetworkBase::finishEvaluate(size_t k) {
    reshapeDims.assign({1, static_cast<long>(k)});  // reused: no new vector per step
    reshapeTensor(outputs[0], reshapeDims);
    inputs[0].info.dims = {1, -1};
    validateTensorsData();
}

void* GruExecutableNetworkBase::bufferOf(std::vector<float>& buffer) {
    return buffer.empty() ? nullptr : buffer.data();
}

}  // namespace TOLVA::INFER::GRU
