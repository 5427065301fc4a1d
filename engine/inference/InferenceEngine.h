#pragma once

#include <memory>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"

namespace TOLVA::INFER {

// Loads networks. Every load returns a network of its own (ports, buffers, state);
// the runtime behind it is shared by all live networks of the same model uid, bytes and
// device through a cache of weak references.
class InferenceEngine {
public:
    static InferenceEngine& getInstance();

    // Never returns null. The cache lock is held only for lookups and stores, never
    // while a runtime or network is built.
    std::shared_ptr<IExecutableNetwork> loadNetwork(const std::shared_ptr<ExecutableNetworkConfiguration>& configuration);

private:
    InferenceEngine() = default;
};

}  // namespace TOLVA::INFER
