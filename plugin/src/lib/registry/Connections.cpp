/*
 * Keeps the current token of each registered url in one map shared by the whole process.
 * Registration creates entries, token replacement changes only existing ones, and both lookups
 * leave the map as it is. Each function takes the same mutex for its whole body.
 */
#include "lib/registry/Connections.h"

#include <mutex>
#include <unordered_map>

#include "common/NoDestructor.h"
#include "lib/registry/HttpUrl.h"
#include "logging/LogRecord.h"

namespace plugin {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, ConnectionInfo> entries;
};

// Never destroyed: the report thread may still read it while the process exits.
Registry& connections() {
    static TOLVA::COMMON::NoDestructor<Registry> CONNECTIONS;
    return CONNECTIONS.get();
}

}  // namespace

void register_connection(const std::string& url, const std::string& token) {
    Registry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    // try_emplace leaves an existing entry untouched and returns it, so the new token has to be
    // assigned separately.
    auto [it, added] = r.entries.try_emplace(url, ConnectionInfo{url, token});
    if (!added) {
        it->second.token = token;
    }
}

void replace_token(const std::string& url, const std::string& token) {
    Registry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.entries.find(url); it != r.entries.end()) {
        it->second.token = token;
    }
}

bool require_connection(const std::string& url) {
    Registry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.entries.contains(url)) {
        return true;
    }
    // The mutex is still held here and is not recursive, so write_record must not call back into
    // these functions.
    write_record(RecordCode::ConnectionNotInitialized, {Detail::text("url", without_userinfo(url))});
    return false;
}

std::optional<ConnectionInfo> find_connection(const std::string& url) {
    Registry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.entries.find(url); it != r.entries.end()) {
        // Copied under the lock, so a later token change does not affect what the caller holds.
        return it->second;
    }
    return std::nullopt;
}

}  // namespace plugin
