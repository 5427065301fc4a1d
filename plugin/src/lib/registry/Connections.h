#pragma once

#include <optional>
#include <string>

namespace plugin {

// One server announced by the host: its normalised url and the token given last.
struct ConnectionInfo {
    std::string url;
    std::string token;
};

// The process-wide registry `CONNECTIONS` (normalised url -> ConnectionInfo). It is
// created empty on first use and never destroyed; entries are never removed. Every
// operation holds its mutex only for the one lookup or update. All urls passed here
// are already normalised with `http_url`.

// Adds {url, token}, or replaces the token of the existing entry.
void register_connection(const std::string& url, const std::string& token);

// Replaces the token of a registered url (the empty token too); an unknown url is
// ignored.
void replace_token(const std::string& url, const std::string& token);

// Whether the url is registered; when it is not, writes record 209 with the url.
bool require_connection(const std::string& url);

// A copy of the entry of the url, if any (the report thread reads the token here at
// send time).
std::optional<ConnectionInfo> find_connection(const std::string& url);

}  // namespace plugin
