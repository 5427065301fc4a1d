/*
 * Rewrites websocket schemes to their HTTP counterparts and cuts the userinfo out of urls meant
 * for records.
 */
#include "lib/registry/HttpUrl.h"

#include <algorithm>

namespace plugin {

std::string http_url(std::string_view url) {
    if (url.starts_with("wss://")) {
        return "https://" + std::string(url.substr(6));
    }
    if (url.starts_with("ws://")) {
        return "http://" + std::string(url.substr(5));
    }
    return std::string(url);
}

std::string without_userinfo(std::string_view url) {
    const size_t slash = url.find('/');
    const size_t start = slash != std::string_view::npos && url.substr(slash).starts_with("//") ? slash + 2 : 0;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace plugin
