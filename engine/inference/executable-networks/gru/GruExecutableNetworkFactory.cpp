#include "inference/networks/GruExecutableNetworkFactory.h"

#include "common/QimException.h"
#include "inference/executable-networks/gru/GruLayerNormExecutableNetwork.h"
#include "inference/executable-networks/gru/GruMiniExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyVadExecutableNetwork.h"
#include "inference/executable-networks/gru/GruSepDenseExecutableNetwork.h"

namespace TOLVA::INFER {
namespace {

// Builds the runtime into an empty slot, then a new network on the slot's runtime; a
// slot holding another runtime class gives the network an empty pointer, which its
// constructor refuses.
template <typename Network, typename Runtime>
std::shared_ptr<IExecutableNetwork> build(const Weight* weight, std::shared_ptr<IExecutableNetworkRuntime>& slot) {
    if (!slot) slot = std::make_shared<Runtime>(weight);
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
