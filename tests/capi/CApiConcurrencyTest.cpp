/*
 * Runs eight sessions at once through the C interface, each on its own thread, and mixes
 * registration, filtering, token changes and stream updates. The threads share the library's state
 * and one loopback server, while each keeps its own session, buffers and error count. Errors are
 * counted in the threads and asserted after the join, and the server must then have received the
 * final reports.
 */
#include <string>
#include <thread>
#include <vector>

#include "CApiFixture.h"
#include "reporting/LoopbackServer.h"

using capi_test::CApi;

// Many sessions on many threads, with registrations and token updates interleaved.
TEST_F(CApi, ManySessionsOnManyThreads) {
    tolva_test::LoopbackServer server({}, std::nullopt, 64);
    load(server.url(), "t0");
    const std::string int16_opts = options(model("scale=2\n"));
    const std::string float_opts = options(model("scale=2\n", "voicefilter-c.tiv"), true);
    constexpr int threads = 8;
    std::vector<std::thread> pool;
    // Sized before the threads start and never resized. Each thread writes only its own element,
    // so no lock is needed.
    std::vector<int> errors(threads, 0);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Even threads share the loopback url, and odd ones each register a url of their own,
            // such as "/other3" for thread 3. Registration has to come before create, which
            // refuses an unknown connection.
            const std::string url = t % 2 == 0 ? server.url() : "ws://127.0.0.1:9/other" + std::to_string(t);
            audio_filter_on_load((R"({"url":")" + url + R"(","token":"tok"})").c_str());
            const bool use_float = t % 3 == 0;
            // Threads 1 and 5 convert to 16000 Hz, both with int16 samples. The float threads 0, 3
            // and 6 keep 48000 Hz.
            const uint32_t out_rate = t % 4 == 1 ? 16000 : 48000;
            void* s = audio_filter_create_v2(48000, out_rate, (use_float ? float_opts : int16_opts).c_str(),
                                             stream(url).c_str());
            if (s == nullptr) {
                ++errors[t];
                return;
            }
            std::vector<int16_t> in16(480, 100), out16(out_rate / 100);
            std::vector<float> inf(480, 0.01f), outf(out_rate / 100);
            for (int frame = 0; frame < 200; ++frame) {
                if (use_float) {
                    audio_filter_process_float_v2(s, inf.size(), inf.data(), outf.size(), outf.data());
                    errors[t] += outf[0] != 0.02f;
                } else {
                    audio_filter_process_int16_v2(s, in16.size(), in16.data(), out16.size(), out16.data());
                    errors[t] += out16[0] != 200;
                }
                if (frame % 50 == 0) {
                    // Runs at frames 0, 50, 100 and 150, and from odd threads too, so the shared
                    // connection's token changes while other threads use it.
                    audio_filter_update_token(server.url().c_str(), ("tok" + std::to_string(frame)).c_str());
                    audio_filter_update_stream_info(s, stream(url, "Room " + std::to_string(frame)).c_str());
                }
            }
            audio_filter_destroy(s);
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(errors[t], 0) << "thread " << t;
    }
    // Every session filtered audio, so each one on the loopback url sends a final report.
    EXPECT_TRUE(server.wait_for_requests(threads / 2));
}
