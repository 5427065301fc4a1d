#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolva_test {

// One request as the loopback server received it. Header names are lower-cased.
struct RecordedRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& lower_name) const;
};

// What the server does with one request, in the order of the script; requests
// beyond the script get 204.
struct Reply {
    enum class Kind {
        Respond,        // status line, headers, Content-Length and body
        CloseEarly,     // close the connection without answering
        Stall,          // keep the connection open without answering until the server stops
        TruncatedBody,  // announce a longer body than is sent, then close
        TruncatedHead,  // send the status line and part of the headers, then close
    };
    Kind kind = Kind::Respond;
    int status = 204;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply with_status(int status, std::string body = {},
                             std::vector<std::pair<std::string, std::string>> headers = {});
    static Reply close_early();
    static Reply stall();
    static Reply truncated_body(int status);
    static Reply truncated_head(int status);
};

// Certificate and key files of the TLS variant.
struct TlsFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made with
// the openssl program in `dir`. Returns the CA certificate as PEM text.
struct TestPki {
    std::string ca_pem;
    TlsFiles server;
};
TestPki make_test_pki(const std::filesystem::path& dir);

// A stand-in for the usage endpoint on 127.0.0.1 (a free port). It serves at most
// `max_connections` connections, one at a time, and stops by itself after
// `lifetime` or when destroyed.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<Reply> script = {}, std::optional<TlsFiles> tls = std::nullopt,
                            std::size_t max_connections = 16,
                            std::chrono::milliseconds lifetime = std::chrono::seconds(60));
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string url() const;
    int port() const { return port_; }

    std::vector<RecordedRequest> requests() const;
    std::size_t connections() const;
    // Waits until `n` requests were recorded or the time is up.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void run();
    void serve(int fd);

    std::vector<Reply> script_;
    std::optional<TlsFiles> tls_;
    std::size_t max_connections_;
    std::chrono::steady_clock::time_point deadline_;
    int listen_fd_ = -1;
    int port_ = 0;
    void* ssl_ctx_ = nullptr;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::size_t connections_ = 0;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

}  // namespace tolva_test
