// A host that exits while its threads are still inside the filter library, or right
// after its last session is gone.
//
//   tolva_exit_host <library> <mode> <threads> <delay us> <url> <model>...
//
// Modes:
//   mix      registers the server, then each thread opens a session, filters a few
//            frames and destroys it, over and over, going round the models; the main
//            thread exits after the delay
//   on_load  a thread registers the server, the process's first registration, while
//            the main thread exits after the delay
//   reports  registers the server, then each thread opens a session of the first
//            model and filters a second of audio; all threads then destroy their
//            sessions at once, and the main thread exits as soon as all are destroyed
//            (the delay is not used)
//
// Just before it exits the host prints "exit <steady clock in ns>" on standard output.
#include <execinfo.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string streamOf(const std::string& url) {
    return R"({"url":")" + url +
           R"(","roomId":"r","roomName":"n","participantIdentity":"pi","participantId":"p","trackId":"t"})";
}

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

// One session of model `n % models`, `frames` frames, float on odd n, destroyed once
// `beforeDestroy` returns; false when it could not be opened.
bool runSession(const HostLibrary& library, const std::vector<std::string>& models, const std::string& stream,
                unsigned n, unsigned frames, void (*beforeDestroy)() = [] {}) {
    const bool useFloat = n % 2 == 1;
    const std::string options = R"({"modelPath":")" + models[n % models.size()] + R"(","useFloat":)" +
                                (useFloat ? "true" : "false") + "}";
    void* session = library.create_v2(kRate, kRate, options.c_str(), stream.c_str());
    if (session == nullptr) return false;
    if (useFloat) {
        filterFrames<float>(library, session, frames, n);
    } else {
        filterFrames<int16_t>(library, session, frames, n);
    }
    beforeDestroy();
    library.destroy(session);
    return true;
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

[[noreturn]] void exitNow() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("exit %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
    // The host's own exit, with whatever is still busy in the library.
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s <library> <mode> <threads> <delay us> <url> <model>...\n", argv[0]);
        return 2;
    }
    std::signal(SIGSEGV, reportCrash);
    std::signal(SIGBUS, reportCrash);
    std::signal(SIGABRT, reportCrash);
    std::signal(SIGILL, reportCrash);
    std::signal(SIGFPE, reportCrash);
    const std::string mode = argv[2];
    const int threads = std::atoi(argv[3]);
    const auto delay = std::chrono::microseconds(std::atoi(argv[4]));
    try {
        // Never unloaded: threads may be inside it when the process ends.
        static TOLVA::COMMON::NoDestructor<HostLibrary> library(argv[1]);
        static const TOLVA::COMMON::NoDestructor<std::vector<std::string>> models(argv + 6, argv + argc);
        static const TOLVA::COMMON::NoDestructor<std::string> stream(streamOf(argv[5]));
        static const TOLVA::COMMON::NoDestructor<std::string> load(R"({"url":")" + std::string(argv[5]) +
                                                                   R"(","token":"t"})");
        if (mode == "on_load") {
            std::thread([] { library.get().on_load(load.get().c_str()); }).detach();
            std::this_thread::sleep_for(delay);
            exitNow();
        }
        if (library.get().on_load(load.get().c_str()) != 0) return 3;
        if (mode == "reports") {
            static std::barrier<> allFiltered(threads);
            std::vector<std::thread> hosts;
            for (int t = 0; t < threads; ++t) {
                hosts.emplace_back([t] {
                    if (!runSession(library.get(), {models.get().front()}, stream.get(), static_cast<unsigned>(t),
                                    100, [] { allFiltered.arrive_and_wait(); })) {
                        std::fprintf(stderr, "thread %d: no session\n", t);
                        std::_Exit(5);
                    }
                });
            }
            for (auto& h : hosts) h.join();
            exitNow();
        }
        if (mode != "mix") return 2;
        for (int t = 0; t < threads; ++t) {
            std::thread([t] {
                for (unsigned n = static_cast<unsigned>(t);; ++n) {
                    runSession(library.get(), models.get(), stream.get(), n, 1 + n % 30);
                }
            }).detach();
        }
        std::this_thread::sleep_for(delay);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    exitNow();
}
