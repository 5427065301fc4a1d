// A host whose exit-time functions are watched. Every function that any library of
// the process registers with __cxa_atexit (atexit and the destructors of statics
// included) is wrapped, so that at exit the order in which they run is written to a
// log. The host opens one session per model, filters frames, destroys it, then exits.
//
//   tolva_exit_order_probe <library> <log> <url> <model>...
//
// The log has one line per wrapped function, in the order they ran at exit:
// "<registration number>\t<step of the host it was registered in>\t<object file that
// registered it>\t<the function's offset in the object that holds it, hexadecimal>".
// With TOLVA_EXIT_TRACE set, each registration is also printed on standard error as it
// happens, with its caller's stack.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostLibrary.h"
#include "common/NoDestructor.h"

namespace {

struct Watched {
    void (*function)(void*);
    void* argument;
    const char* file;  // of the registering object, from the loader's own tables
    size_t offset;     // of the function in the object that holds it
    const char* step;  // of the host, when it was registered
    size_t number;
};

// A fixed table: registrations happen before main, inside the allocator's own set-up
// and during exit, where nothing may be allocated.
constexpr size_t kMaxWatched = 4096;
Watched g_watched[kMaxWatched];
std::atomic<size_t> g_registered{0};
std::atomic<int> g_logFd{-1};
std::atomic<const char*> g_step{"start-up"};

void writeText(int fd, const char* text) {
    [[maybe_unused]] const ssize_t n = ::write(fd, text, std::strlen(text));
}

void runWatched(void* entry) {
    const auto* w = static_cast<const Watched*>(entry);
    const int fd = g_logFd.load();
    if (fd >= 0) {
        char line[640];
        std::snprintf(line, sizeof line, "%zu\t%s\t%s\t%zx\n", w->number, w->step, w->file, w->offset);
        writeText(fd, line);
    }
    w->function(w->argument);
}

const char* fileOf(void* dso) {
    Dl_info info{};
    if (dso == nullptr || dladdr(dso, &info) == 0 || info.dli_fname == nullptr) return "(none)";
    return info.dli_fname[0] == '\0' ? "(main program)" : info.dli_fname;
}

size_t offsetOf(void (*function)(void*)) {
    Dl_info info{};
    const auto address = reinterpret_cast<uintptr_t>(function);
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0) return 0;
    return address - reinterpret_cast<uintptr_t>(info.dli_fbase);
}

}  // namespace

// Every library of the process binds to this one: the program exports it.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso) {
    using Real = int (*)(void (*)(void*), void*, void*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    const size_t number = g_registered.fetch_add(1);
    if (number >= kMaxWatched) return real(function, argument, dso);
    Watched& w = g_watched[number];
    w = {function, argument, fileOf(dso), offsetOf(function), g_step.load(), number};
    if (std::getenv("TOLVA_EXIT_TRACE") != nullptr) {
        char line[768];
        std::snprintf(line, sizeof line, "register %zu during %s by %s\n", number, g_step.load(), w.file);
        writeText(2, line);
        void* frames[12];
        backtrace_symbols_fd(frames, backtrace(frames, 12), 2);
    }
    return real(&runWatched, &w, dso);
}

namespace {

// The steps' names outlive the process's last registration.
std::vector<std::string>& stepNames() {
    static TOLVA::COMMON::NoDestructor<std::vector<std::string>> names;
    return names.get();
}

void enterStep(const std::string& name) { g_step = stepNames().emplace_back(name).c_str(); }

// Steps named "session ..." are those in which host threads may be inside the library
// when the host exits.
bool runSession(const HostLibrary& library, const std::string& url, const std::string& model) {
    enterStep("session: create " + model);
    const std::string options = R"({"modelPath":")" + model + R"(","useFloat":true})";
    const std::string stream = R"({"url":")" + url +
                               R"(","roomId":"r","roomName":"n","participantIdentity":"pi","participantId":"p",)"
                               R"("trackId":"t"})";
    void* session = library.create_v2(48000, 48000, options.c_str(), stream.c_str());
    if (session == nullptr) {
        std::fprintf(stderr, "no session for %s\n", model.c_str());
        return false;
    }
    enterStep("session: frames " + model);
    std::vector<float> in(480), out(480);
    for (int f = 0; f < 30; ++f) {
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.05f * static_cast<float>(f * 480 + i));
        library.process_float_v2(session, in.size(), in.data(), out.size(), out.data());
    }
    enterStep("session: destroy " + model);
    library.destroy(session);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <library> <log> <url> <model>...\n", argv[0]);
        return 2;
    }
    g_step = "dlopen";
    // Never unloaded: its exit-time functions run at exit like everyone else's.
    static TOLVA::COMMON::NoDestructor<HostLibrary> library(argv[1]);
    const std::string url = argv[3];
    g_step = "on_load";
    if (library.get().on_load((R"({"url":")" + url + R"(","token":"t"})").c_str()) != 0) return 3;
    stepNames().reserve(3 * static_cast<size_t>(argc));  // the names never move
    for (int m = 4; m < argc; ++m) {
        if (!runSession(library.get(), url, argv[m])) return 4;
    }
    g_step = "exit";
    g_logFd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (g_logFd.load() < 0) return 5;
    std::exit(0);
}
