/*
 * Gives the GRU factory and the ONNX classes bodies that do no inference, so engine loading can be
 * tested on its own. Two counters record how many runtimes were built, and two accessors dig the
 * runtime and its weight out of a network, which lets a test tell reuse from a new build. Invalid
 * pointers, unsupported kinds and empty models are still reported.
 */
#include "FakeNetworks.h"

#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/networks/GruExecutableNetworkFactory.h"
#include "inference/onnxruntime/OnnxExecutableNetwork.h"
#include "inference/onnxruntime/OnnxModelChecks.h"

namespace fake_networks {

using namespace TOLVA::INFER;

std::atomic<int>& gruRuntimesBuilt() {
    // The counter is atomic because networks may be created from several threads, and it starts at
    // zero on first use.
    static std::atomic<int> n{0};
    return n;
}

std::atomic<int>& onnxRuntimesBuilt() {
    static std::atomic<int> n{0};
    return n;
}

Network::Network(std::shared_ptr<IExecutableNetworkRuntime> runtime) : runtimeRef(std::move(runtime)), buffer(4) {
    if (!runtimeRef) {
        TOLVA::COMMON::handleAssert("Network: Invalid runtime pointer", "fake_networks", __LINE__, "Network");
    }
    // The tensor points straight into the buffer, whose four elements match the {1, 4} shape, so
    // the buffer must not be reallocated while the tensor is in use.
    inputs.push_back(Tensor{buffer.data(), TensorInfo{"Input", {1, 4}, TensorPrecision::Float32, TensorLayout::NC}});
}

const IExecutableNetworkRuntime* runtimeOf(const std::shared_ptr<IExecutableNetwork>& n) {
    // A null or foreign network fails the cast and gives null. The returned pointer doesn't own
    // the runtime.
    if (const auto* native = dynamic_cast<const Network*>(n.get())) return native->runtime().get();
    return nullptr;
}

const Weight* weightOf(const std::shared_ptr<IExecutableNetwork>& n) {
    // Casting a null pointer gives null again, so one test covers both a foreign network and a
    // runtime that isn't a GruRuntime.
    const auto* runtime = dynamic_cast<const GruRuntime*>(runtimeOf(n));
    return runtime != nullptr ? runtime->weight : nullptr;
}

}  // namespace fake_networks

namespace TOLVA::INFER {

std::shared_ptr<IExecutableNetwork> GruExecutableNetworkFactory::create(const ExecutableNetworkConfiguration&,
                                                                        const Weight* weight, GRU::NetworkType type,
                                                                        std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    // Kinds outside this list, such as None, throw before a runtime is made or counted.
    switch (type) {
        case GRU::LayerNorm:
        case GRU::Mini:
        case GRU::Modify:
        case GRU::ModifyVad:
        case GRU::SepDense:
            break;
        default:
            throw COMMON::QimModelLoadingException("GruExecutableNetworkFactory::create: Unsupported GRU network type.");
    }
    // The runtime is passed in and out: a caller that hands back a filled pointer gets a second
    // network on the same runtime, and the count stays at 1.
    if (!runtime) {
        runtime = std::make_shared<fake_networks::GruRuntime>(weight, type);
        ++fake_networks::gruRuntimesBuilt();
    }
    // If the caller's runtime is of another type, the cast gives null and the Network constructor
    // reports it.
    return std::make_shared<fake_networks::Network>(std::dynamic_pointer_cast<fake_networks::GruRuntime>(runtime));
}

OnnxExecutableNetworkRuntime::OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration) {
    // The null check must come before the blob is read. Both refusals precede the counter, so
    // failed builds aren't counted, and they throw different exception types.
    if (!configuration.modelBlob) throw COMMON::QimRuntimeErrorException("Model blob is nullptr");
    if (configuration.modelBlob->empty()) throw std::runtime_error("fake runtime: model is empty");
    ++fake_networks::onnxRuntimesBuilt();
}

OnnxExecutableNetworkRuntime::~OnnxExecutableNetworkRuntime() = default;

OnnxExecutableNetwork::OnnxExecutableNetwork(const std::shared_ptr<OnnxExecutableNetworkRuntime>& r) : runtime(r) {
    if (!runtime) {
        COMMON::handleAssert("OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer",
                             "fake_networks", __LINE__, "OnnxExecutableNetwork");
    }
}

OnnxExecutableNetwork::~OnnxExecutableNetwork() = default;
// The stand-in runtime has no graph or ports to check.
void refuseUnboundedGraph(const std::vector<uint8_t>&) {}
void requireDeclaredPortsWithinCap(const OnnxExecutableNetworkRuntime&) {}
std::vector<Tensor>& OnnxExecutableNetwork::getInputs() { return inputTensors; }
std::vector<Tensor>& OnnxExecutableNetwork::getOutputs() { return outputTensors; }
void OnnxExecutableNetwork::reshapeTensor(const Tensor&, const std::vector<long>&) {}
void OnnxExecutableNetwork::evaluate() {}
// Evaluating and reshaping silently do nothing, but a reset throws, so a test can see whether it
// was requested.
void OnnxExecutableNetwork::reset() { throw COMMON::QimRuntimeErrorException("OnnxExecutableNetwork::reset: Not implemented"); }

}  // namespace TOLVA::INFER
