#include "inference/InferenceEngine.h"

#include "common/NoDestructor.h"
#include "common/QimException.h"
#include "inference/ExecNetworkCache.h"
#include "inference/ModelDigest.h"
#include "inference/NativeExecutableNetworkFactory.h"
#include "inference/NetworkPorts.h"
#include "inference/onnxruntime/OnnxExecutableNetwork.h"
#include "inference/onnxruntime/OnnxModelChecks.h"

namespace TOLVA::INFER {

namespace {

using RuntimeCache = ExecNetworkCache<std::weak_ptr<IExecutableNetworkRuntime>>;

RuntimeCache& inferCache() {
    static COMMON::NoDestructor<RuntimeCache> cache;
    return cache.get();
}

// A live runtime cached for the key, or null. A dead entry is erased on the way.
std::shared_ptr<IExecutableNetworkRuntime> findRuntime(RuntimeCache& cache, const ExecNetworkCacheKey& key) {
    std::weak_ptr<IExecutableNetworkRuntime> cached;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.map.find(key);
        if (it != cache.map.end()) {
            cached = it->second;
            found = true;
        }
    }
    if (!found) return nullptr;
    auto runtime = cached.lock();
    if (!runtime) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.map.find(key);
        // Erase only while it is still dead: another load may have stored a live one.
        if (it != cache.map.end() && it->second.expired()) cache.map.erase(it);
    }
    return runtime;
}

}  // namespace

InferenceEngine& InferenceEngine::getInstance() {
    static InferenceEngine engine;
    return engine;
}

std::shared_ptr<IExecutableNetwork> InferenceEngine::loadNetwork(
    const std::shared_ptr<ExecutableNetworkConfiguration>& configuration) {
    if (!configuration || !configuration->modelBlob) {
        throw COMMON::QimInvalidParameterException("InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    }
    // Once per configuration: the weight cache keys on the same digest.
    if (configuration->modelDigest.empty()) configuration->modelDigest = modelDigest(*configuration->modelBlob);
    const ExecNetworkCacheKey key(configuration->fileUid, *configuration);
    auto& cache = inferCache();
    std::shared_ptr<IExecutableNetworkRuntime> runtime = findRuntime(cache, key);
    const bool fromCache = runtime != nullptr;

    std::shared_ptr<IExecutableNetwork> network;
    switch (configuration->engineType) {
        case InferEngineType::NATIVE:
            network = NativeExecutableNetworkFactory::create(*configuration, runtime);
            break;
        case InferEngineType::ONNX:
            if (!runtime) {
                // The graph is checked before ONNX Runtime reads it: making a session
                // already inlines functions and resolves every subgraph.
                refuseUnboundedGraph(*configuration->modelBlob);
                auto made = std::make_shared<OnnxExecutableNetworkRuntime>(*configuration);
                // Checked once per runtime, before a network makes any tensor.
                requireDeclaredPortsWithinCap(*made);
                runtime = std::move(made);
            }
            // A runtime of another kind cached under this key becomes an empty
            // pointer, which the network refuses.
            network = std::make_shared<OnnxExecutableNetwork>(
                std::dynamic_pointer_cast<OnnxExecutableNetworkRuntime>(runtime));
            break;
        default:
            throw COMMON::QimModelLoadingException("Invalid InferEngineType");
    }
    // Every port of either engine: a native network's state is sized by its weights.
    requirePortsWithinCap(*network);
    if (!fromCache) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.map.insert_or_assign(key, runtime);
    }
    return network;
}

}  // namespace TOLVA::INFER
