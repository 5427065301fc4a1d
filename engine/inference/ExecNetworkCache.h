#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "inference/ExecutableNetworkConfiguration.h"

namespace TOLVA::INFER {

// Cache key of runtimes and weights. It never looks at the model bytes: equal uid
// and device are taken to name the same model, process-wide.
struct ExecNetworkCacheKey {
    ExecNetworkCacheKey(const std::string& uid, const ExecutableNetworkConfiguration& configuration)
        : modelUid(uid), device(configuration.device) {}

    bool operator==(const ExecNetworkCacheKey& other) const {
        return modelUid == other.modelUid && device == other.device;
    }
    bool operator!=(const ExecNetworkCacheKey& other) const { return !(*this == other); }

    std::string modelUid;
    InferDevice device;
};

// A mutex and a hash map from key to T; callers lock only around lookups and stores.
template <typename T>
struct ExecNetworkCache {
    struct ExecutableNetworkConfigurationHash {
        std::size_t operator()(const ExecNetworkCacheKey& key) const {
            return std::hash<std::string>{}(key.modelUid) ^
                   static_cast<std::size_t>(static_cast<int64_t>(static_cast<int32_t>(key.device)));
        }
    };

    std::mutex mutex;
    std::unordered_map<ExecNetworkCacheKey, T, ExecutableNetworkConfigurationHash> map;
};

}  // namespace TOLVA::INFER
