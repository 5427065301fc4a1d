/*
 * Remembers conversion outcomes in one mutex-guarded map shared by the whole process, whose
 * entries can be overwritten but are not removed.
 */
#include "lib/create_nc/RateSupport.h"

#include <map>
#include <mutex>
#include <tuple>

#include "common/NoDestructor.h"

namespace plugin {
namespace {

using Key = std::tuple<std::string, uint32_t, uint32_t>;

struct Cache {
    std::mutex mutex;
    std::map<Key, bool> entries;
};

Cache& cache() {
    static TOLVA::COMMON::NoDestructor<Cache> RATE_SUPPORT;
    return RATE_SUPPORT.get();
}

}  // namespace

// An empty result means the key was not tried yet, which differs from a stored false. Direction
// matters: 48000 to 16000 and 16000 to 48000 are separate keys.
std::optional<bool> rate_support(const std::string& model_path, uint32_t input_rate, uint32_t output_rate) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.entries.find(Key{model_path, input_rate, output_rate}); it != c.entries.end()) {
        return it->second;
    }
    return std::nullopt;
}

void set_rate_support(const std::string& model_path, uint32_t input_rate, uint32_t output_rate, bool supported) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.entries[Key{model_path, input_rate, output_rate}] = supported;
}

}  // namespace plugin
