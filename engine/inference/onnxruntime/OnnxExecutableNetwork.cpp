#include "inference/onnxruntime/OnnxExecutableNetwork.h"

#include <algorithm>
#include <utility>

#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::INFER {

// The assertion below reports this unit's name and its own line, which dumps and
// callers that match them rely on: keep it on line 17.
OnnxExecutableNetwork::OnnxExecutableNetwork(const std::shared_ptr<OnnxExecutableNetworkRuntime>& shared)
    : runtime(shared) {
    if (!runtime) {
        COMMON::handleAssert("OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer",
                             "onnx_executable_network", __LINE__, "OnnxExecutableNetwork");
    }
    configureTensors(true);
    configureTensors(false);
}

OnnxExecutableNetwork::~OnnxExecutableNetwork() = default;

std::vector<Tensor>& OnnxExecutableNetwork::getInputs() { return inputTensors; }

std::vector<Tensor>& OnnxExecutableNetwork::getOutputs() { return outputTensors; }

void OnnxExecutableNetwork::configureTensors(bool isInput) {
    const size_t count = isInput ? runtime->GetInputCount() : runtime->GetOutputCount();
    auto& namePointers = isInput ? inputNamePointers : outputNamePointers;
    auto& names = isInput ? inputNames : outputNames;
    auto& tensors = isInput ? inputTensors : outputTensors;
    auto& values = isInput ? inputValues : outputValues;
    // Room for every name first: the pointers handed to Run point into these strings.
    tensors.reserve(count);
    values.reserve(count);
    names.reserve(count);
    namePointers.resize(count);
    for (size_t i = 0; i < count; ++i) {
        TensorInfo info = runtime->GetTensorInfo(isInput, i);
        names.push_back(info.name);
        namePointers[i] = names.back().c_str();
        void* data = nullptr;
        if (TensorInfo::isDynamicDimensions(info.dims)) {
            values.emplace_back(nullptr);
        } else {
            info.totalNumberOfElements();  // refuses a port too large to allocate before ONNX Runtime tries
            Ort::Value value = runtime->CreateTensor(isInput, i, info.dims.data(), info.dims.size());
            data = runtime->GetTensorMutableData(value);
            values.push_back(std::move(value));
        }
        tensors.push_back(Tensor{data, std::move(info)});
    }
    if (!isInput) {
        // Fixed outputs have their values now, open ones get them from the first run.
        outputOpen.resize(count);
        outputKept.resize(count);
        outputFresh.resize(count);
        setAside.resize(count);
        for (size_t i = 0; i < count; ++i) {
            outputOpen[i] = tensors[i].data == nullptr;
            outputKept[i] = !outputOpen[i];
        }
    }
}

void OnnxExecutableNetwork::reshapeTensor(const Tensor& tensor, const std::vector<long>& dims) {
    if (std::any_of(dims.begin(), dims.end(), [](long d) { return d < 1; })) {
        throw COMMON::QimInvalidParameterException("Shape values should be non negative");
    }
    const bool changes = tensor.info.dims != dims;
    if (reshapeTensorIfApplicable(inputTensors, inputValues, tensor, dims)) {
        // Outputs with open dimensions may follow the inputs' shapes.
        for (size_t i = 0; changes && i < outputKept.size(); ++i) {
            if (outputOpen[i]) outputKept[i] = false;
        }
        return;
    }
    if (reshapeTensorIfApplicable(outputTensors, outputValues, tensor, dims)) {
        // The run decides an output's shape: the reshaped value serves until then.
        if (changes) outputKept[static_cast<size_t>(&tensor - outputTensors.data())] = false;
        return;
    }
    throw COMMON::QimInvalidParameterException("Tensor with name: \"" + tensor.getName() +
                                               "\" isn't available for reshape");
}

bool OnnxExecutableNetwork::reshapeTensorIfApplicable(std::vector<Tensor>& tensors, std::vector<Ort::Value>& values,
                                                      const Tensor& tensor, const std::vector<long>& dims) {
    if (tensors.size() != values.size()) {
        throw COMMON::QimInvalidParameterException("The numbers of native and ORT tensors differ.");
    }
    // Ports are known by identity: a copy of a port is not the port.
    const auto it = std::find_if(tensors.begin(), tensors.end(), [&](const Tensor& t) { return &t == &tensor; });
    if (it == tensors.end()) return false;
    if (it->info.dims == dims) return true;
    Ort::Value value = runtime->CreateTensor(dims.data(), dims.size(), it->info.precision);
    void* data = runtime->GetTensorMutableData(value);
    // Checked before the swap so that a failure leaves the port on its old buffer.
    if (data == nullptr) throw COMMON::QimRuntimeErrorException("Failed to retrieve the tensor data pointer");
    values[static_cast<size_t>(it - tensors.begin())] = std::move(value);
    it->data = data;
    it->info.dims = dims;
    return true;
}

void OnnxExecutableNetwork::evaluate() {
    if (std::any_of(inputTensors.begin(), inputTensors.end(), [](const Tensor& t) { return t.data == nullptr; })) {
        throw COMMON::QimInvalidParameterException("Invalid input tensor");
    }
    const bool handedIn = setAsideOutputs();
    try {
        runOnce();
    } catch (const Ort::Exception&) {
        if (!handedIn) throw;
        // The outputs' shapes changed under fixed inputs: from now on every run makes
        // its own outputs.
        keepOutputs = false;
        setAsideOutputs();
        runOnce();
    }
    updateOutputTensors();
}

bool OnnxExecutableNetwork::setAsideOutputs() {
    bool handedIn = false;
    for (size_t i = 0; i < outputValues.size(); ++i) {
        outputFresh[i] = !keepOutputs || !outputKept[i];
        if (outputFresh[i]) setAside[i] = std::move(outputValues[i]);
        handedIn = handedIn || static_cast<bool>(outputValues[i]);
    }
    return handedIn;
}

void OnnxExecutableNetwork::restoreOutputs() {
    for (size_t i = 0; i < outputValues.size(); ++i) {
        if (outputFresh[i]) outputValues[i] = std::move(setAside[i]);
    }
}

void OnnxExecutableNetwork::runOnce() {
    try {
        runtime->RunInto(inputNamePointers, inputValues, outputNamePointers, outputValues);
    } catch (...) {
        restoreOutputs();
        throw;
    }
}

void OnnxExecutableNetwork::updateOutputTensors() {
    for (size_t i = 0; i < outputTensors.size(); ++i) {
        if (!outputFresh[i]) continue;  // written in place: buffer, shape and type stay
        setAside[i] = Ort::Value(nullptr);  // releases the previous buffer
        outputKept[i] = true;
        Tensor& tensor = outputTensors[i];
        tensor.info.precision = runtime->GetElementType(outputValues[i]);
        tensor.info.layout = TensorLayout::Undefined;
        runtime->GetShape(outputValues[i], tensor.info.dims);
        tensor.data = runtime->GetTensorMutableData(outputValues[i]);
    }
}

void OnnxExecutableNetwork::reset() {
    throw COMMON::QimRuntimeErrorException("OnnxExecutableNetwork::reset: Not implemented");
}

}  // namespace TOLVA::INFER
