#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "inference/ExecutableNetworkConfiguration.h"

namespace TOLVA::INFER {

// Cache key of runtimes and weights: the model file's uid, the digest of the bytes the
// entry is built from, and the device. Equal uid and equal bytes share one entry; other
// bytes under a known uid (a corrupted or replaced copy, another container reusing the
// uid) never get the entry of the first bytes.
struct ExecNetworkCacheKey {
    ExecNetworkCacheKey(const std::string& uid, const ExecutableNetworkConfiguration& configuration)
        : modelUid(uid), modelDigest(configuration.modelDigest), device(configuration.device) {}

    bool operator==(const ExecNetworkCacheKey& other) const {
        return modelUid == other.modelUid && modelDigest == other.modelDigest && device == other.device;
    }
    bool operator!=(const ExecNetworkCacheKey& other) const { return !(*this == other); }

    std::string modelUid;
    std::string modelDigest;
    InferDevice device;
};

// A mutex and a hash map from key to T; callers lock only around lookups and stores.
template <typename T>
struct ExecNetworkCache {
    struct ExecutableNetworkConfigurationHash {
        std::size_t operator()(const ExecNetworkCacheKey& key) const {
            return std::hash<std::string>{}(key.modelUid) ^ (std::hash<std::string>{}(key.modelDigest) * 31u) ^
                   static_cast<std::size_t>(static_cast<int64_t>(static_cast<int32_t>(key.device)));
        }
    };

    std::mutex mutex;
    std::unordered_map<ExecNetworkCacheKey, T, ExecutableNetworkConfigurationHash> map;
};

}  // namespace TOLVA::INFER
