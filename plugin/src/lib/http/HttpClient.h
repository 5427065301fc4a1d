#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plugin::http {

// Settings of one request. The defaults are the production settings; the fields
// exist so that tests can shorten the time limits and trust a throw-away CA.
struct ClientOptions {
    // Limits that keep one silent server from holding up every later request.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
    // Asked every few milliseconds while the request runs: true ends it at once, as a
    // failed request (the process exits and its time is up). Empty: never.
    std::function<bool()> give_up;
    // Test seam only: PEM text of the certificate authorities to trust instead of
    // the system's set. Empty in production; no environment variable or export
    // reaches it.
    std::string test_ca_pem;
};

// What became of a request. `status` is the final HTTP status when its whole header
// block arrived, else 0. `complete` says whether the whole exchange, the response body
// included, went through without a transport error.
struct PostResult {
    long status = 0;
    bool complete = false;
};

using Header = std::pair<std::string, std::string>;

// True when the text holds a control character (below 0x20, or DEL): such a text
// could end a header line early and inject further headers.
bool has_control_character(const std::string& text);

// Initialises the client libraries, once per process (later calls return the first
// outcome). Called before the report thread starts, so that initialisation never
// runs on that thread while the process exits; `post` calls it too.
bool init_client();

// Sends one HTTP/1.1 POST over a fresh connection. Only http:// and https:// urls
// are spoken; redirects are never followed (a redirect answer is returned like any
// other status); servers are verified, with TLS 1.2 at the least. A header whose
// name or value holds a control character is refused before anything is sent
// (status 0, not complete). The response body is read and discarded. Never throws.
PostResult post(const std::string& url, const std::vector<Header>& headers, const std::string& body,
                const ClientOptions& options = {});

}  // namespace plugin::http
