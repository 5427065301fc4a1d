#pragma once

#include <string>
#include <string_view>

namespace plugin {

// The registry key and report address of a server url: a leading "wss://" becomes
// "https://", a leading "ws://" becomes "http://"; nothing else changes.
std::string http_url(std::string_view url);

}  // namespace plugin
