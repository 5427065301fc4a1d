#include "lib/registry/HttpUrl.h"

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

}  // namespace plugin
