/*
 * Runs a small scripted HTTP/1.1 server, plain or TLS, on a background thread so that tests can
 * see what a client really sends. The constructor binds and listens before it starts the thread,
 * so url() is usable as soon as the object exists. run() accepts one connection at a time and
 * hands it to serve(), which reads one request, records it and plays the script entry with the
 * same index. requests_, connections_ and stopping_ are shared with the test's thread and guarded
 * by mutex_; changed_ signals a new request or the stop. The destructor must join the thread
 * before it releases the socket and the TLS context.
 */
#include "reporting/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolva_test {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 401: return "Unauthorized";
        case 500: return "Internal Server Error";
        // A status not listed still gets a phrase, so 404 gives "HTTP/1.1 404 Status"; clients go
        // by the number.
        default: return "Status";
    }
}

// Plain or TLS byte stream over one accepted socket.
class Conn {
public:
    // Takes ownership of both handles; a null ssl means plain TCP. SSL_set_fd leaves the
    // descriptor open when the SSL object is freed, so the destructor has to close it separately.
    Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Conn() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    // Returns a positive byte count, or -1 for end of stream, timeout and error alike; callers
    // treat all three as the end of the request.
    long read(char* buf, size_t n) {
        if (ssl_ != nullptr) {
            const int r = SSL_read(ssl_, buf, static_cast<int>(n));
            return r > 0 ? r : -1;
        }
        const ssize_t r = ::recv(fd_, buf, n, 0);
        return r > 0 ? static_cast<long>(r) : -1;
    }
    // Loops because one call may take only part of the data. False means that the peer may have
    // received a prefix.
    bool write(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            long r;
            if (ssl_ != nullptr) {
                r = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return. SSL_write has
                // no such flag and depends on SIGPIPE being ignored by the server's constructor.
                r = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            }
            if (r <= 0) {
                return false;
            }
            done += static_cast<size_t>(r);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

// Reads one request; false when the peer closed or sent garbage first.
bool read_request(Conn& conn, RecordedRequest& req) {
    std::string data;
    char buf[4096];
    size_t head_end;
    // The whole buffer is searched again after each read, since the blank line that ends the head
    // may be split between two reads.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const long r = conn.read(buf, sizeof buf);
        // Bounds a head that does not end. The size is tested before the append, so data can
        // exceed 1 MiB by up to one buffer.
        if (r <= 0 || data.size() > (1u << 20)) {
            return false;
        }
        data.append(buf, static_cast<size_t>(r));
    }
    // The cut drops the final line break, so the last header line has no '\r' while the earlier
    // ones do; hence the test before each pop_back.
    std::istringstream head(data.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::istringstream start(line);
    start >> req.method >> req.target >> req.version;
    size_t length = 0;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        // For a blank value find_first_not_of gives npos, and the erase then leaves an empty
        // string.
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") {
            length = std::stoul(value);
        }
        req.headers.emplace_back(std::move(name), std::move(value));
    }
    // The last read of the head may already have brought body bytes. With a length of 300 and 100
    // bytes here, the loop reads the other 200; without a Content-Length it reads nothing more.
    req.body = data.substr(head_end + 4);
    while (req.body.size() < length) {
        const long r = conn.read(buf, sizeof buf);
        if (r <= 0) {
            return false;
        }
        req.body.append(buf, static_cast<size_t>(r));
    }
    return true;
}

// The length is a parameter, not taken from reply.body, so that the truncated kinds can announce
// more than they send. "Connection: close" matches serve(), which handles one request per
// connection.
std::string response_head(const Reply& reply, size_t content_length) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(content_length) + "\r\nConnection: close\r\n\r\n";
    return out;
}

void run_command(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Compares exactly against the stored lower-case names, so "Authorization" finds nothing. The
// first of several equal headers wins.
std::optional<std::string> RecordedRequest::header(const std::string& lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) {
            return value;
        }
    }
    return std::nullopt;
}

Reply Reply::with_status(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}
Reply Reply::close_early() {
    Reply r;
    r.kind = Kind::CloseEarly;
    return r;
}
Reply Reply::stall() {
    Reply r;
    r.kind = Kind::Stall;
    return r;
}
Reply Reply::truncated_body(int status) {
    Reply r;
    r.kind = Kind::TruncatedBody;
    r.status = status;
    return r;
}
Reply Reply::truncated_head(int status) {
    Reply r;
    r.kind = Kind::TruncatedHead;
    r.status = status;
    return r;
}

// The steps build on each other: the CA first, then the server key and its request, then the
// signature. The directory must exist, and single quotes let its path contain spaces.
TestPki make_test_pki(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    const std::string quiet = " >/dev/null 2>&1";
    // -nodes leaves the keys unencrypted, so neither openssl nor the server has to ask for a
    // passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run_command("openssl req -x509" + ec + " -keyout '" + d + "/ca.key' -out '" + d +
                "/ca.pem' -days 2 -subj '/CN=Loopback Test CA'" + quiet);
    run_command("openssl req -new" + ec + " -keyout '" + d + "/server.key' -out '" + d +
                "/server.csr' -subj '/CN=127.0.0.1'" + quiet);
    {
        // The inner block closes the file, and so flushes it, before the openssl command below
        // reads it.
        std::ofstream ext(dir / "server.ext");
        // Clients that connect to an IP address match it against an IP entry in subjectAltName, so
        // the common name alone would not do.
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    run_command("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
                "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d + "/server.ext'" +
                quiet);
    return TestPki{read_text(dir / "ca.pem"), TlsFiles{dir / "server.pem", dir / "server.key"}};
}

LoopbackServer::LoopbackServer(std::vector<Reply> script, std::optional<TlsFiles> tls, std::size_t max_connections,
                               std::chrono::milliseconds lifetime)
    : script_(std::move(script)),
      tls_(std::move(tls)),
      max_connections_(max_connections),
      deadline_(std::chrono::steady_clock::now() + lifetime) {
    // OpenSSL writes to the socket with write(): a client that hangs up during the
    // handshake must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls_) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // Each step runs only if the one before succeeded. SSL_CTX_free accepts null, so the
        // cleanup also covers a failed SSL_CTX_new.
        if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, tls_->cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls_->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("loopback server: TLS set-up failed");
        }
        ssl_ctx_ = ctx;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below writes the chosen one back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when a constructor throws, so the socket and the context are
        // released here.
        if (listen_fd_ >= 0) {
            ::close(listen_fd_);
        }
        SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
        throw std::runtime_error("loopback server: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because run() uses the socket, the context and the deadline at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // Set under the mutex so that a stalled reply cannot test the flag, miss the notification
        // and then sleep until the deadline.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread may still be polling or serving, so the join can last until the current wait or
    // socket timeout ends.
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// Counts recorded requests, not connections: a failed handshake or an incomplete request does not
// bring it closer to `n`. Returns at once when enough are already there.
bool LoopbackServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void LoopbackServer::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Tested between connections, so a connection in progress is not cut off here. The 50
            // ms poll below limits how long an idle server takes to notice a stop.
            if (stopping_ || connections_ >= max_connections_ || std::chrono::steady_clock::now() >= deadline_) {
                return;
            }
        }
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before the handshake and before a request is read, so connections() can be
            // larger than the number of requests.
            ++connections_;
        }
        serve(fd);
    }
}

void LoopbackServer::serve(int fd) {
    // Limits each blocking receive and send to five seconds, so a silent client cannot hold the
    // thread, and the destructor's join, for ever.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (ssl_ctx_ != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // OpenSSL keeps its error queue per thread, and this thread goes on to serve the next
            // client.
            ERR_clear_error();
            SSL_free(ssl);
            ::close(fd);
            return;  // the client refused the certificate (or spoke no TLS)
        }
    }
    // From here on conn closes the socket and frees ssl on every return path.
    Conn conn(fd, ssl);
    RecordedRequest req;
    if (!read_request(conn, req)) {
        return;
    }
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The number of requests recorded so far is the script index, so the third request gets
        // script_[2]. Connections that failed earlier have not used up an entry.
        const size_t index = requests_.size();
        if (index < script_.size()) {
            reply = script_[index];
        }
        requests_.push_back(std::move(req));
    }
    // Sent before the reply is written, so a waiting test may wake while the client has no answer
    // yet.
    changed_.notify_all();
    switch (reply.kind) {
        case Reply::Kind::Respond:
            conn.write(response_head(reply, reply.body.size()) + reply.body);
            break;
        case Reply::Kind::CloseEarly:
            break;
        case Reply::Kind::Stall: {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait releases the mutex, so the test can still call requests() and
            // connections(). New requests cannot arrive meanwhile, as this is the only serving
            // thread.
            changed_.wait_until(lock, deadline_, [this] { return stopping_; });
            break;
        }
        case Reply::Kind::TruncatedBody:
            // Announces 100 bytes and sends 7, so the client sees the connection end with 93
            // missing.
            conn.write(response_head(reply, 100) + "partial");
            break;
        case Reply::Kind::TruncatedHead: {
            const std::string head = response_head(reply, 100);
            // Keeps the status line with its line break and stops inside a header name, for
            // example "HTTP/1.1 302 Found", a line break, then "Content-Le".
            conn.write(head.substr(0, head.find("\r\n") + 2) + "Content-Le");
            break;
        }
    }
    if (ssl != nullptr) {
        // Sends the TLS close notice while conn still holds ssl, so even the truncated replies end
        // as an orderly TLS close.
        SSL_shutdown(ssl);
    }
}

}  // namespace tolva_test
