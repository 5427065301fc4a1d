// A host that exits while its audio threads are still inside the filter library:
// each thread opens a session, filters a few frames and destroys it, over and over,
// going round the models given, until the main thread calls exit().
//
//   tolva_exit_host <library> <threads> <delay ms> <model>...
#include <execinfo.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "HostLibrary.h"
#include "common/NoDestructor.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrame = kRate / 100;
constexpr char kStream[] =
    R"({"url":"ws://127.0.0.1:9","roomId":"r","roomName":"n","participantIdentity":"pi","participantId":"p",)"
    R"("trackId":"t"})";

template <typename T>
void filterFrames(const HostLibrary& library, void* session, unsigned frames, unsigned n) {
    std::vector<T> in(kFrame), out(kFrame);
    for (unsigned f = 0; f < frames; ++f) {
        for (size_t i = 0; i < kFrame; ++i) {
            const int v = static_cast<int>((i * 7919 + n + f) % 4001) - 2000;
            in[i] = std::is_same_v<T, float> ? static_cast<T>(v / 32768.0f) : static_cast<T>(v);
        }
        if constexpr (std::is_same_v<T, float>) {
            library.process_float_v2(session, kFrame, in.data(), kFrame, out.data());
        } else {
            library.process_int16_v2(session, kFrame, in.data(), kFrame, out.data());
        }
    }
}

[[noreturn]] void runSessions(const HostLibrary& library, const std::vector<std::string>& models, unsigned seed) {
    for (unsigned n = seed;; ++n) {
        const bool useFloat = n % 2 == 1;
        const std::string options = R"({"modelPath":")" + models[n % models.size()] + R"(","useFloat":)" +
                                    (useFloat ? "true" : "false") + "}";
        void* session = library.create_v2(kRate, kRate, options.c_str(), kStream);
        if (session == nullptr) continue;
        const unsigned frames = 1 + n % 30;
        if (useFloat) {
            filterFrames<float>(library, session, frames, n);
        } else {
            filterFrames<int16_t>(library, session, frames, n);
        }
        library.destroy(session);
    }
}

// Names where a crash happened (on standard error), then dies of the same signal,
// so the test can tell whose code it met.
void reportCrash(int signal) {
    void* frames[48];
    const int n = backtrace(frames, 48);
    backtrace_symbols_fd(frames, n, 2);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <library> <threads> <delay ms> <model>...\n", argv[0]);
        return 2;
    }
    std::signal(SIGSEGV, reportCrash);
    std::signal(SIGBUS, reportCrash);
    std::signal(SIGABRT, reportCrash);
    std::signal(SIGILL, reportCrash);
    std::signal(SIGFPE, reportCrash);
    try {
        // Never unloaded: the threads are inside it when the process ends.
        static TOLVA::COMMON::NoDestructor<HostLibrary> library(argv[1]);
        static const TOLVA::COMMON::NoDestructor<std::vector<std::string>> models(argv + 4, argv + argc);
        if (library.get().on_load(R"({"url":"ws://127.0.0.1:9","token":"t"})") != 0) return 3;
        for (int t = 0; t < std::atoi(argv[2]); ++t) {
            std::thread([t] { runSessions(library.get(), models.get(), static_cast<unsigned>(t)); }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    // The host's own exit, with every thread still busy in the library.
    std::exit(0);
}
