#pragma once

#include <string>
#include <string_view>

namespace plugin {

// The registry key and report address of a server url: a leading "wss://" becomes
// "https://", a leading "ws://" becomes "http://"; nothing else changes.
std::string http_url(std::string_view url);

// The url as records may show it: without the userinfo ("user:password@") of its
// authority, which may hold a secret. The authority runs from after the url's first
// "/" when a second one follows it (else from the start) to the first '/', '?' or '#'; everything up to
// its last '@' is left out.
std::string without_userinfo(std::string_view url);

}  // namespace plugin
