#pragma once

#include <memory>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"

namespace TOLVA::INFER {

// Builds NATIVE networks: the weight is parsed once per model uid, bytes and device and
// kept for the life of the process; its "Version" selects the GRU architecture.
class NativeExecutableNetworkFactory {
public:
    // runtime: empty when no live runtime exists for the model, in which case the
    // GRU factory stores the runtime it builds there; otherwise the one to build on.
    static std::shared_ptr<IExecutableNetwork> create(const ExecutableNetworkConfiguration& configuration,
                                                      std::shared_ptr<IExecutableNetworkRuntime>& runtime);
};

}  // namespace TOLVA::INFER
