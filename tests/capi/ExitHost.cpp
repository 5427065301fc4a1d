// A host that exits while its audio threads are still inside the filter library:
// each thread opens a classic session, filters a few frames and destroys it, over
// and over, until the main thread calls exit().
//
//   tolva_exit_host <library> <model> <threads> <delay ms>
#include <execinfo.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "HostLibrary.h"
#include "common/NoDestructor.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrame = kRate / 100;
constexpr char kStream[] =
    R"({"url":"ws://127.0.0.1:9","roomId":"r","roomName":"n","participantIdentity":"pi","participantId":"p",)"
    R"("trackId":"t"})";

[[noreturn]] void runSessions(const HostLibrary& library, const std::string& options, unsigned seed) {
    std::vector<int16_t> in(kFrame), out(kFrame);
    for (unsigned n = seed;; ++n) {
        for (size_t i = 0; i < kFrame; ++i) in[i] = static_cast<int16_t>(((i * 7919 + n) % 4001) - 2000);
        void* session = library.create_v2(kRate, kRate, options.c_str(), kStream);
        if (session == nullptr) continue;
        const unsigned frames = 1 + n % 20;
        for (unsigned f = 0; f < frames; ++f) {
            library.process_int16_v2(session, kFrame, in.data(), kFrame, out.data());
        }
        library.destroy(session);
    }
}

// Names where a crash happened (on standard error), then dies of the same signal,
// so the test can tell whose teardown it met.
void reportCrash(int signal) {
    void* frames[48];
    const int n = backtrace(frames, 48);
    backtrace_symbols_fd(frames, n, 2);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <library> <model> <threads> <delay ms>\n", argv[0]);
        return 2;
    }
    std::signal(SIGSEGV, reportCrash);
    std::signal(SIGBUS, reportCrash);
    std::signal(SIGABRT, reportCrash);
    try {
        // Never unloaded: the threads are inside it when the process ends.
        static TOLVA::COMMON::NoDestructor<HostLibrary> library(argv[1]);
        if (library.get().on_load(R"({"url":"ws://127.0.0.1:9","token":"t"})") != 0) return 3;
        const std::string options = std::string(R"({"modelPath":")") + argv[2] + R"(","useFloat":false})";
        for (int t = 0; t < std::atoi(argv[3]); ++t) {
            std::thread([options, t] { runSessions(library.get(), options, static_cast<unsigned>(t) * 131u); })
                .detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    // The host's own exit, with every thread still busy in the library.
    std::exit(0);
}
