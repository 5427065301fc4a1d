#pragma once

#include <memory>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"
#include "inference/networks/GruNetworkType.h"
#include "inference/weights/Weight.h"

namespace TOLVA::INFER {

// Builds the GRU networks. For a supported type it fills an empty runtime slot with
// the runtime of that architecture (built from the weight's values, which it refers
// to without owning), then returns a new network on the slot's runtime. Other
// types: QimModelLoadingException "GruExecutableNetworkFactory::create: Unsupported
// GRU network type.".
class GruExecutableNetworkFactory {
public:
    static std::shared_ptr<IExecutableNetwork> create(const ExecutableNetworkConfiguration& configuration,
                                                      const Weight* weight, GRU::NetworkType type,
                                                      std::shared_ptr<IExecutableNetworkRuntime>& runtime);
};

}  // namespace TOLVA::INFER
