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

// One run of a network of its own from zeros. The runtimes check the weights' sizes
// only while they run, so a set that fails here would fail on every frame: it is
// refused before any session uses it. Returns the values the run wrote to the first
// output port.
template <typename Network, typename Runtime>
size_t requireRuns(const std::shared_ptr<Runtime>& runtime) {
    try {
        Network probe(runtime);
        Tensor& input = probe.getInputs()[0];
        if (input.isDynamic()) {
            probe.reshapeTensor(input, {1, static_cast<long>(probe.fixedInputCount().value_or(0))});
        }
        probe.evaluate();
        const Tensor& output = probe.getOutputs()[0];
        return output.isDynamic() ? 0 : static_cast<size_t>(output.info.totalNumberOfElements());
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
        auto made = std::make_shared<Runtime>(weight);
        const size_t outputs = requireRuns<Network>(made);
        if constexpr (std::is_base_of_v<GRU::GruExecutableNetworkRuntime, Runtime>) made->SetOutputCount(outputs);
        slot = std::move(made);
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
