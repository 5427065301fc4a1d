// A host process that logs every outgoing connection, datagram and name lookup it
// makes and refuses those that would leave the loopback interface. It runs a
// deep-filter session and a classic session on an ONNX network through the shipped
// library, then stays alive so that anything the library starts in the background
// has time to show itself.
//
// Usage: tolva_network_probe <dir> <url> <deep-filter model> <classic model> <seconds>
// The log file is named by TOLVA_NETWORK_LOG; the process works in <dir>.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_filter.h"

namespace {

void logLine(const std::string& line) {
    static const int fd = [] {
        const char* path = std::getenv("TOLVA_NETWORK_LOG");
        return path == nullptr ? 2 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

// "<family> <address>" and whether the address stays on this machine.
std::pair<std::string, bool> describe(const sockaddr* addr, socklen_t len) {
    if (addr == nullptr || len < sizeof(sa_family_t)) {
        return {"none", true};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        const bool loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        return {std::string("inet ") + text + ":" + std::to_string(ntohs(in->sin_port)), loopback};
    }
    if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        const bool loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) ||
                              (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127);
        return {std::string("inet6 [") + text + "]:" + std::to_string(ntohs(in6->sin6_port)), loopback};
    }
    if (addr->sa_family == AF_UNIX) {
        return {"unix", true};  // a local socket file
    }
    if (addr->sa_family == AF_NETLINK) {
        return {"netlink", true};  // the kernel
    }
    return {"family " + std::to_string(addr->sa_family), false};
}

// Logs the call and tells whether it may go ahead.
bool allow(const char* call, const sockaddr* addr, socklen_t len) {
    const auto [what, local] = describe(addr, len);
    logLine(std::string(call) + " " + what + (local ? " allowed" : " refused"));
    return local;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Every library of the process calls these instead of the C library's.
extern "C" {

int connect(int fd, const sockaddr* addr, socklen_t len) {
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (!allow("connect", addr, len)) {
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, addr, len);
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* addr, socklen_t len) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    if (addr != nullptr && !allow("sendto", addr, len)) {
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, buf, n, flags, addr, len);
}

ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
    static const auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    if (msg != nullptr && msg->msg_name != nullptr &&
        !allow("sendmsg", static_cast<const sockaddr*>(msg->msg_name), msg->msg_namelen)) {
        errno = ENETUNREACH;
        return -1;
    }
    return real(fd, msg, flags);
}

// The C library's resolver talks to the name server from inside itself, out of
// reach of the functions above: a lookup of anything but this machine is refused.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    static const auto real =
        next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    const std::string name = node == nullptr ? "" : node;
    const bool local = name.empty() || name == "localhost" || name.starts_with("127.") || name == "::1";
    logLine("getaddrinfo " + (name.empty() ? std::string("(none)") : name) + (local ? " allowed" : " refused"));
    if (!local) {
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}

}  // extern "C"

namespace {

std::string options(const std::string& model, bool useFloat) {
    return R"({"modelPath":")" + model + R"(","useFloat":)" + (useFloat ? "true" : "false") + "}";
}

std::string stream(const std::string& url) {
    return R"({"url":")" + url +
           R"(","roomId":"r1","roomName":"Room","participantIdentity":"pi","participantId":"p1","trackId":"t1"})";
}

// A few seconds of a tone in noise through one session.
bool runSession(const std::string& url, const std::string& model, bool useFloat) {
    void* session = audio_filter_create_v2(48000, 48000, options(model, useFloat).c_str(), stream(url).c_str());
    if (session == nullptr) {
        std::fprintf(stderr, "no session for %s\n", model.c_str());
        return false;
    }
    constexpr size_t kHop = 480;
    std::vector<float> fin(kHop), fout(kHop);
    std::vector<int16_t> iin(kHop), iout(kHop);
    uint32_t seed = 7;
    for (size_t f = 0; f < 300; ++f) {
        for (size_t i = 0; i < kHop; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.1;
            const double tone = 0.3 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f * kHop + i) / 48000.0);
            fin[i] = static_cast<float>(tone + noise);
            iin[i] = static_cast<int16_t>(std::lround(fin[i] * 32767.0f));
        }
        if (useFloat) {
            audio_filter_process_float_v2(session, kHop, fin.data(), kHop, fout.data());
        } else {
            audio_filter_process_int16_v2(session, kHop, iin.data(), kHop, iout.data());
        }
    }
    audio_filter_destroy(session);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <dir> <url> <deep-filter model> <classic model> <seconds>\n", argv[0]);
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror("chdir");
        return 2;
    }
    const std::string url = argv[2];
    if (audio_filter_on_load((R"({"url":")" + url + R"(","token":"probe"})").c_str()) != 0) {
        return 3;
    }
    if (!runSession(url, argv[3], true) || !runSession(url, argv[4], false)) {
        return 4;
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[5])));
    return 0;
}
