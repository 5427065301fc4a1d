/*
 * Checks a network's ports against size limits and against the number of values a model
 * description expects, before frames run through it. requirePortsWithinCap covers the ports whose
 * dims are already fixed; fitInputPort and fitOutputPort then settle open dims for a given count
 * through reshapeTensor and verify the result. zeroInputsAfter clears the inputs that get no data,
 * and requireFiniteOutput examines values after an evaluation. A failed check throws, so a normal
 * return means the port can be used as asked.
 */
#include "inference/NetworkPorts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/QimException.h"

namespace TOLVA::INFER {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The 0 for 4-bit and undefined precisions is a marker, not a size: zeroInputsAfter refuses such a
// port instead of clearing zero bytes of it.
size_t elementBytes(TensorPrecision precision) {
    switch (precision) {
        case TensorPrecision::Int8:
        case TensorPrecision::UInt8: return 1;
        case TensorPrecision::Float16:
        case TensorPrecision::Int16:
        case TensorPrecision::UInt16: return 2;
        case TensorPrecision::Float32:
        case TensorPrecision::Int32:
        case TensorPrecision::UInt32: return 4;
        case TensorPrecision::Float64:
        case TensorPrecision::Int64:
        case TensorPrecision::UInt64: return 8;
        default: return 0;  // no whole bytes per element
    }
}

// Openness is tested first because the product of dims has no meaning while one of them is 0 or
// negative.
std::string sizeText(const Tensor& port) {
    return port.isDynamic() ? std::string("open dimensions") : std::to_string(port.info.totalNumberOfElements()) + " values";
}

// The port's own dims with the open ones filled so that they hold count values, or
// nothing when the fixed ones do not divide count.
bool fillOpenDims(std::vector<long>& dims, size_t count) {
    // Product of the fixed dims only. It starts at 1 and takes in positive factors, so the
    // remainder and division below never divide by zero.
    long fixed = 1;
    for (const long d : dims) {
        if (d > 0 && __builtin_mul_overflow(fixed, d, &fixed)) return false;
    }
    // The last open dim takes the whole quotient and the other open ones become 1: dims {1, -1,
    // -1, 64} with count 640 have a fixed product of 64 and turn into {1, 1, 10, 64}. A count of
    // 650 leaves a remainder and is refused. The iterator stays valid because the vector is never
    // resized.
    const auto last = std::find_if(dims.rbegin(), dims.rend(), [](long d) { return d <= 0; });
    if (last == dims.rend() || static_cast<uint64_t>(count) % static_cast<uint64_t>(fixed) != 0) return false;
    for (long& d : dims) {
        if (d <= 0) d = 1;
    }
    *last = static_cast<long>(static_cast<uint64_t>(count) / static_cast<uint64_t>(fixed));
    // A count of 0 divides evenly but would leave the dim at 0, which still reads as open.
    return *last > 0;
}

}  // namespace

// Never returns. The callers rely on that, for instance when they index a port right after
// refusing an index out of range.
void refuseNetwork(const std::string& model, const std::string& reason) {
    throw COMMON::QimModelLoadingException("Invalid " + model + ": " + reason);
}

void requirePortWithinCap(const TensorInfo& port, const char* what) {
    // An open port has no element count yet; fitOutputPort repeats this check once it has filled
    // the dims.
    if (TensorInfo::isDynamicDimensions(port.dims)) return;
    const long elements = port.totalNumberOfElements();
    if (elements > kMaxModelPortElements) {
        throw COMMON::QimModelLoadingException("InferenceEngine::loadNetwork: the network's " + std::string(what) + " " +
                                               quoted(port.name) + " holds " + std::to_string(elements) +
                                               " elements, more than the " + std::to_string(kMaxModelPortElements) +
                                               " a port may hold");
    }
}

void requirePortsWithinCap(IExecutableNetwork& network) {
    for (const Tensor& port : network.getInputs()) requirePortWithinCap(port.info, "input");
    for (const Tensor& port : network.getOutputs()) requirePortWithinCap(port.info, "output");
}

// Makes input port index hold exactly count float32 values and returns its final dims. The network
// may be reshaped on the way, so the buffer pointer should be read from the port after this call.
std::vector<long> fitInputPort(IExecutableNetwork& network, size_t index, size_t count, const std::string& model) {
    std::vector<Tensor>& inputs = network.getInputs();
    if (index >= inputs.size()) {
        refuseNetwork(model, "the network has no input " + std::to_string(index) + ".");
    }
    const std::string name = quoted(inputs[index].info.name);
    const std::string wanted = ", not the " + std::to_string(count) + " features of the document.";
    if (inputs[index].info.precision != TensorPrecision::Float32) {
        refuseNetwork(model, "the network's input " + name + " does not take float32 values.");
    }
    // A count fixed by the weights is compared before the dims, which may be open and would
    // otherwise be filled to fit a count the network does not read.
    if (const auto fixed = network.fixedInputCount(); fixed && *fixed != count) {
        refuseNetwork(model, "the network's input " + name + " takes " + std::to_string(*fixed) + " values" + wanted);
    }
    if (inputs[index].isDynamic()) {
        // Works on a copy, so the port keeps its own dims if filling fails and changes only
        // through reshapeTensor.
        std::vector<long> dims = inputs[index].info.dims;
        if (!fillOpenDims(dims, count)) {
            refuseNetwork(model, "the network's input " + name + " has fixed dims that do not divide the " +
                                     std::to_string(count) + " features of the document.");
        }
        network.reshapeTensor(inputs[index], dims);
    }
    // Judges the port as it stands after any reshape, which also covers ports whose dims were
    // fixed from the start.
    const Tensor& port = network.getInputs()[index];
    if (port.isDynamic() || port.info.totalNumberOfElements() != static_cast<long>(count) || port.data == nullptr) {
        refuseNetwork(model, "the network's input " + name + " holds " + sizeText(port) + wanted);
    }
    return port.info.dims;
}

// The output counterpart of fitInputPort. It checks neither precision nor buffer pointer, and what
// names the expected values in the messages.
void fitOutputPort(IExecutableNetwork& network, size_t index, size_t count, const std::string& what,
                   const std::string& model) {
    std::vector<Tensor>& outputs = network.getOutputs();
    if (index >= outputs.size()) {
        refuseNetwork(model, "the network has no output " + std::to_string(index) + ".");
    }
    const std::string name = quoted(outputs[index].info.name);
    const std::string wanted = ", not the " + std::to_string(count) + " " + what + " of the document.";
    if (const auto fixed = network.fixedOutputCount()) {
        if (*fixed != count) {
            refuseNetwork(model, "the network's output " + name + " gives " + std::to_string(*fixed) + " values" + wanted);
        }
        return;  // the port opens and closes with each run
    }
    if (outputs[index].isDynamic()) {
        std::vector<long> dims = outputs[index].info.dims;
        if (!fillOpenDims(dims, count)) {
            refuseNetwork(model, "the network's output " + name + " has fixed dims that do not divide the " +
                                     std::to_string(count) + " " + what + " of the document.");
        }
        // The filled dims multiply to count, so this bounds count itself before the network is
        // asked to reshape to it.
        requirePortWithinCap(TensorInfo{outputs[index].info.name, dims, outputs[index].info.precision, {}}, "output");
        network.reshapeTensor(outputs[index], dims);
    }
    const Tensor& port = network.getOutputs()[index];
    if (port.isDynamic() || port.info.totalNumberOfElements() != static_cast<long>(count)) {
        refuseNetwork(model, "the network's output " + name + " holds " + sizeText(port) + wanted);
    }
}

// The first written inputs are left alone and the rest are set to zero; nothing happens when
// written reaches the number of inputs.
void zeroInputsAfter(IExecutableNetwork& network, size_t written, const std::string& model) {
    std::vector<Tensor>& inputs = network.getInputs();
    for (size_t i = written; i < inputs.size(); ++i) {
        const Tensor& port = inputs[i];
        const size_t bytes = elementBytes(port.info.precision);
        // The open-dims test comes first so that the element count is taken only from fixed dims.
        // A null buffer is accepted for a port with no elements.
        if (port.isDynamic() || (port.data == nullptr && port.info.totalNumberOfElements() > 0) || bytes == 0) {
            refuseNetwork(model, "the network's input " + quoted(port.info.name) + " is one that nothing fills.");
        }
        if (port.data != nullptr) {
            // All-zero bytes are the value 0 in each precision that has a byte size here; an Int64
            // port of 3 elements clears 24 bytes.
            std::memset(port.data, 0, static_cast<size_t>(port.info.totalNumberOfElements()) * bytes);
        }
    }
}

// Stops at the first NaN or infinity among count values. The port supplies only the name for the
// message, so data must hold at least count floats.
void requireFiniteOutput(const Tensor& port, const float* data, size_t count, const char* owner) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(data[i])) {
            throw COMMON::QimFrameProcessingException(std::string(owner) + ": the network's output " +
                                                      quoted(port.info.name) + " holds a value that is not finite");
        }
    }
}

}  // namespace TOLVA::INFER
