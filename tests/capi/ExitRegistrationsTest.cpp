// The shipped library leaves nothing of its own to be destroyed at exit: threads of
// the host may still open, run and destroy sessions while exit handlers run, so
// every process-wide object they reach must outlive them. Every registration of an
// exit-time destructor passes through __cxa_atexit, which this program interposes;
// a destructor comes with its object, while a plain exit function (the library's
// exit gate) comes with none.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audio_filter.h"
#include "common/NoDestructor.h"
#include "support/TempDir.h"

namespace {

struct Registration {
    void (*destructor)(void*);
    void* object;
    void* dso;
};

// Never destroyed themselves: registrations go on while exit handlers run.
std::mutex& registrationsMutex() {
    static TOLVA::COMMON::NoDestructor<std::mutex> mutex;
    return mutex.get();
}

std::vector<Registration>& registrations() {
    static TOLVA::COMMON::NoDestructor<std::vector<Registration>> list;
    return list.get();
}

}  // namespace

extern "C" int __cxa_atexit(void (*destructor)(void*), void* object, void* dso) {
    using Real = int (*)(void (*)(void*), void*, void*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    {
        std::lock_guard<std::mutex> lock(registrationsMutex());
        registrations().push_back({destructor, object, dso});
    }
    return real(destructor, object, dso);
}

namespace {

// The file of the object that holds the address, or "" when none does.
std::string objectOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::weakly_canonical(info.dli_fname).string();
}

// The destructor's exported name, else its object and offset (a hidden symbol).
std::string symbolOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return "<unknown>";
    if (info.dli_sname != nullptr) return info.dli_sname;
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<size_t>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase)));
    return std::string(info.dli_fname != nullptr ? info.dli_fname : "?") + offset;
}

TEST(ExitRegistrations, TheShippedLibraryRegistersNoDestructorOfItsOwn) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    const auto model = dir.path() / "noisefilter-a.tiv";
    std::filesystem::copy_file(TOLVA_DEMO_MODEL, model);

    void* library = dlopen(TOLVA_AUDIO_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto onLoad = reinterpret_cast<decltype(&audio_filter_on_load)>(dlsym(library, "audio_filter_on_load"));
    const auto create = reinterpret_cast<decltype(&audio_filter_create_v2)>(dlsym(library, "audio_filter_create_v2"));
    const auto processFloat =
        reinterpret_cast<decltype(&audio_filter_process_float_v2)>(dlsym(library, "audio_filter_process_float_v2"));
    const auto destroy = reinterpret_cast<decltype(&audio_filter_destroy)>(dlsym(library, "audio_filter_destroy"));
    ASSERT_TRUE(onLoad && create && processFloat && destroy);

    // Everything a session reaches: start-up, opening, frames, closing.
    ASSERT_EQ(onLoad(R"({"url":"ws://127.0.0.1:9","token":"t"})"), 0);
    const std::string options = R"({"modelPath":")" + model.string() + R"(","useFloat":true})";
    const char* stream =
        R"({"url":"ws://127.0.0.1:9","roomId":"r","roomName":"n","participantIdentity":"pi","participantId":"p",)"
        R"("trackId":"t"})";
    void* session = create(48000, 16000, options.c_str(), stream);
    ASSERT_NE(session, nullptr);
    std::vector<float> in(480, 0.25f), out(160);
    for (int i = 0; i < 50; ++i) processFloat(session, in.size(), in.data(), out.size(), out.data());
    destroy(session);

    const std::string shipped = std::filesystem::weakly_canonical(TOLVA_AUDIO_FILTER_LIBRARY).string();
    std::vector<std::string> own;
    {
        std::lock_guard<std::mutex> lock(registrationsMutex());
        for (const Registration& r : registrations()) {
            if (objectOf(r.dso) != shipped || r.object == nullptr) continue;
            const std::string symbol = symbolOf(reinterpret_cast<const void*>(r.destructor));
            // The standard streams' initialiser only flushes them; the streams stay.
            if (symbol == "_ZNSt8ios_base4InitD1Ev") continue;
            own.push_back(symbol);
        }
    }
    std::string list;
    for (const auto& s : own) list += "  " + s + "\n";
    EXPECT_TRUE(own.empty()) << own.size() << " exit-time destructors registered by the library:\n" << list;
}

}  // namespace
