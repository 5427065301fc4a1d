#include "inference/networks/GruExecutableNetworkFactory.h"

#include <exception>
#include <type_traits>

#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/executable-networks/gru/GruLayerNormExecutableNetwork.h"
#include "inference/executable-networks/gru/GruMiniExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyVadExecutableNetwork.h"
#include "inference/executable-networks/gru/GruSepDenseExecutableNetwork.h"

namespace TOLVA::INFER {
namespace {

[[noreturn]] void refuseWeights(const std::string& reason) {
    throw COMMON::QimModelLoadingException("GruExecutableNetworkFactory::create: the weights do not run as their kind: " +
                                           reason);
}

// Builds the runtime and runs one network of its own from zeros. The runtimes check
// the weights' sizes as they are built and while they run, so a set that fails here
// would fail on every frame: it is refused before any session uses it, through an
// exception and without an assertion dump (the fault is the model's). The run also
// tells how many values the first output port gives.
template <typename Network, typename Runtime>
std::shared_ptr<Runtime> buildRunningRuntime(const Weight* weight) {
    const COMMON::AssertionsAsRefusals refusals;
    std::shared_ptr<Runtime> runtime;
    try {
        runtime = std::make_shared<Runtime>(weight);
    } catch (const COMMON::QimAssertException& e) {
        refuseWeights(e.getInfo().message);
    }
    try {
        Network probe(runtime);
        Tensor& input = probe.getInputs()[0];
        if (input.isDynamic()) {
            probe.reshapeTensor(input, {1, static_cast<long>(probe.fixedInputCount().value_or(0))});
        }
        probe.evaluate();
        const Tensor& output = probe.getOutputs()[0];
        const size_t outputs = output.isDynamic() ? 0 : static_cast<size_t>(output.info.totalNumberOfElements());
        if constexpr (std::is_base_of_v<GRU::GruExecutableNetworkRuntime, Runtime>) runtime->SetOutputCount(outputs);
        return runtime;
    } catch (const COMMON::QimAssertException& e) {
        refuseWeights(e.getInfo().message);
    } catch (const std::exception& e) {
        refuseWeights(e.what());
    }
}

// Builds the runtime into an empty slot, tried once, then a new network on the slot's
// runtime; a slot holding another runtime class gives the network an empty pointer,
// which its constructor refuses.
template <typename Network, typename Runtime>
std::shared_ptr<IExecutableNetwork> build(const Weight* weight, std::shared_ptr<IExecutableNetworkRuntime>& slot) {
    if (!slot) {
        slot = buildRunningRuntime<Network, Runtime>(weight);
    }
    return std::shared_ptr<IExecutableNetwork>(new Network(std::dynamic_pointer_cast<Runtime>(slot)));
}

}  // namespace

std::shared_ptr<IExecutableNetwork> GruExecutableNetworkFactory::create(
    const ExecutableNetworkConfiguration& /*configuration*/, const Weight* weight, GRU::NetworkType type,
    std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    switch (type) {
        case GRU::LayerNorm:
            return build<GRU::GruLayerNormExecutableNetwork, GRU::GruLayerNormExecutableNetworkRuntime>(weight, runtime);
        case GRU::Mini:
            return build<GRU::GruMiniExecutableNetwork, GRU::MINI::GruMiniExecutableNetworkRuntime>(weight, runtime);
        case GRU::Modify:
            return build<GRU::GruModifyExecutableNetwork, GRU::GruModifyExecutableNetworkRuntime>(weight, runtime);
        case GRU::ModifyVad:
            return build<GRU::GruModifyVadExecutableNetwork, GRU::GruModifyVadExecutableNetworkRuntime>(weight, runtime);
        case GRU::SepDense:
            return build<GRU::GruSepDenseExecutableNetwork, GRU::GruSepDenseExecutableNetworkRuntime>(weight, runtime);
        default:
            throw COMMON::QimModelLoadingException("GruExecutableNetworkFactory::create: Unsupported GRU network type.");
    }
}

}  // namespace TOLVA::INFER
