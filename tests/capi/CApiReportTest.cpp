#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CApiFixture.h"
#include "reporting/LoopbackServer.h"

using capi_test::CApi;
using tolva_test::LoopbackServer;

TEST_F(CApi, DestroyQueuesAFinalReportOnlyWhenAudioWasCounted) {
    LoopbackServer server;
    load(server.url(), "tok1");
    const std::string opts = options(model(""));
    void* idle = audio_filter_create(16000, opts.c_str(), stream(server.url()).c_str());
    ASSERT_NE(idle, nullptr);
    audio_filter_destroy(idle);  // nothing counted: no report

    void* used = audio_filter_create(16000, opts.c_str(), stream(server.url()).c_str());
    ASSERT_NE(used, nullptr);
    std::vector<int16_t> in(160, 1), out(160);
    audio_filter_process_int16(used, 160, in.data(), out.data());
    audio_filter_update_token(server.url().c_str(), "tok2");  // read when the report is sent
    audio_filter_destroy(used);

    ASSERT_TRUE(server.wait_for_requests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/report");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok2");
    EXPECT_TRUE(requests[0].body.starts_with(
        R"({"feature_usage":{"feature":"TOLVA_NOISE_CANCELLATION","room_name":"Room","room_id":"r1",)"
        R"("participant_identity":"pi","participant_id":"p1","track_id":"t1","time_ranges":[{"started_at":")"))
        << requests[0].body;
}

// 3000 frames of 10 ms at 48 kHz are the first 30 s of audio: the first report.
TEST_F(CApi, ReportReachesTheServerAfterThirtySeconds) {
    LoopbackServer server;
    load(server.url(), "tok");
    void* s = audio_filter_create(48000, options(model("", "voicefilter-b.tiv"), true).c_str(),
                                  stream(server.url(), "Old").c_str());
    ASSERT_NE(s, nullptr);
    audio_filter_update_stream_info(s, stream(server.url(), R"(Room \"A\" \u00e9)").c_str());
    std::vector<float> in(480, 0.1f), out(480);
    for (int frame = 1; frame <= 3000; ++frame) {
        audio_filter_process_float(s, 480, in.data(), out.data());
    }
    ASSERT_TRUE(server.wait_for_requests(1));
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.starts_with(
        R"({"feature_usage":{"feature":"TOLVA_BACKGROUND_VOICE_CANCELLATION","room_name":"Room \"A\" )"
        "\xC3\xA9"
        R"(","room_id":"r1","participant_identity":"pi","participant_id":"p1","track_id":"t1",)"))
        << requests[0].body;
    audio_filter_destroy(s);  // nothing counted since the report: no second one
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 1u);
}
