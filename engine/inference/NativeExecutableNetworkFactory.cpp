#include "inference/NativeExecutableNetworkFactory.h"

#include "common/NoDestructor.h"
#include "common/QimException.h"
#include "inference/ExecNetworkCache.h"
#include "inference/ModelDigest.h"
#include "inference/networks/GruExecutableNetworkFactory.h"
#include "inference/networks/GruNetworkType.h"
#include "inference/weights/Weight.h"

namespace TOLVA::INFER {

using COMMON::QimModelLoadingException;

namespace {

// Runtimes refer to a weight's values without owning them, so a weight once handed
// out must live until the process ends: entries are never removed and the cache is
// never destroyed.
ExecNetworkCache<std::shared_ptr<Weight>>& weightCache() {
    static COMMON::NoDestructor<ExecNetworkCache<std::shared_ptr<Weight>>> cache;
    return cache.get();
}

std::shared_ptr<Weight> loadWeight(const ExecutableNetworkConfiguration& configuration) {
    ExecNetworkCacheKey key(configuration.fileUid, configuration);
    // A caller past the engine may not have the digest yet.
    if (key.modelDigest.empty()) key.modelDigest = modelDigest(*configuration.modelBlob);
    auto& cache = weightCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.map.find(key);
        if (it != cache.map.end()) {
            if (!it->second) throw QimModelLoadingException("loadWeight(): Weight is empty.");
            return it->second;
        }
    }
    // Parsed without the lock; a concurrent load of the same key may parse too.
    auto weight = std::make_shared<Weight>();
    if (!weight->read(*configuration.modelBlob, -1)) {
        // A refused value is named; a corrupted stream keeps the plain message.
        const std::string& why = weight->getErrorMessage();
        throw QimModelLoadingException(std::string("loadWeight(): Failed to load the weight.") +
                                       (why == kCorruptedWeightMessage ? "" : " " + why));
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto [it, inserted] = cache.map.emplace(key, weight);
    if (!inserted) {
        // Keep the weight stored first: a runtime may already refer to its values.
        if (!it->second) it->second = weight;
        return it->second;
    }
    return weight;
}

}  // namespace

std::shared_ptr<IExecutableNetwork> NativeExecutableNetworkFactory::create(
    const ExecutableNetworkConfiguration& configuration, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    if (!configuration.modelBlob) {
        throw QimModelLoadingException("loadWeight(): Model blob is empty.");
    }
    const std::shared_ptr<Weight> weight = loadWeight(configuration);
    const GRU::NetworkType type = GRU::getGruNetworkType(weight->getWeightVersion());
    if (type == GRU::None) {
        throw QimModelLoadingException("NativeExecutableNetworkFactory::create: Unsupported network architecture of weights!");
    }
    return GruExecutableNetworkFactory::create(configuration, weight.get(), type, runtime);
}

}  // namespace TOLVA::INFER
