// Once the process has started to exit, the C interface keeps out of the engine:
// create returns NULL, frames pass through as after a failure, and destroy releases
// nothing. A handler registered before the gate runs after it and checks that.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "support/FreshProcess.h"

using capi_test::CApi;

namespace {

// Kept from the test's body for the exit handler; never destroyed.
struct AfterExit {
    void* session = nullptr;  // the test processor doubling every sample
    std::string options;
    std::string stream;
};

AfterExit& afterExit() {
    static auto* state = new AfterExit;
    return *state;
}

void fail(const char* what) {
    std::fprintf(stderr, "after exit began: %s\n", what);
    std::_Exit(1);
}

std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i + 1);
    return v;
}

void checkAfterExitBegan() {
    AfterExit& a = afterExit();
    const std::vector<int16_t> in = ramp(480);
    std::vector<int16_t> out(480);
    audio_filter_process_int16(a.session, 480, in.data(), out.data());
    if (out != in) fail("a frame was not copied through");
    std::vector<int16_t> third(160);
    audio_filter_process_int16_v2(a.session, 480, in.data(), 160, third.data());
    for (size_t i = 0; i < third.size(); ++i) {
        if (third[i] != in[3 * i]) fail("a frame for another output length was not interpolated");
    }
    if (audio_filter_create_v2(48000, 48000, a.options.c_str(), a.stream.c_str()) != nullptr) {
        fail("a session was opened");
    }
    audio_filter_destroy(a.session);
}

TEST_F(CApi, OnceExitBeginsCreateReturnsNullFramesPassThroughAndDestroyReleasesNothing) {
    tolva_test::inFreshProcess([&] {
        // Before the library's last gate (placed when a server is registered): runs after it.
        std::atexit(checkAfterExitBegan);
        load();
        AfterExit& a = afterExit();
        a.options = options(model("scale=2\n"));
        a.stream = stream();
        a.session = audio_filter_create_v2(48000, 48000, a.options.c_str(), a.stream.c_str());
        ASSERT_NE(a.session, nullptr);
        const std::vector<int16_t> in = ramp(480);
        std::vector<int16_t> out(480);
        audio_filter_process_int16(a.session, 480, in.data(), out.data());
        EXPECT_EQ(out[479], 960) << "the engine filters before exit";
    });
}

}  // namespace
