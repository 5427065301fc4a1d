/*
 * Follows usage reports from the C interface to a loopback HTTP server. A session counts the audio
 * it filters and reports it after thirty seconds of audio or on destroy, using the token and
 * stream description in force by then. Reports travel in the background, so the tests wait for
 * requests to arrive and, where none may follow, pause briefly before counting again.
 */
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
    // This session is closed without a frame. If it did report, the count of exactly one request
    // below would fail.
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
    // wait_for_requests is satisfied by the first request, so the pause gives a wrongly queued
    // second one time to show up before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/report");
    // The session was opened under tok1, so tok2 here shows that the token belongs to the
    // connection and is not fixed when the session is created.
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
    // The voicefilter model name is what makes the report carry the background voice feature. The
    // room name "Old" must not appear, since it is replaced before any frame is processed.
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
    // Frame 3000 completed the report and left nothing to count, so closing the session here must
    // not produce another request.
    audio_filter_destroy(s);  // nothing counted since the report: no second one
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 1u);
}

// A session whose stream information is changed to the websocket form of its
// server's url (wss:// for a connection registered as https://, ws:// for http://)
// still reports to that connection, with the new description. The test CA is
// unknown to the report client, so the https report ends in record 301 naming the
// connection after the server saw it arrive.
TEST_F(CApi, StreamInfoUpdatedToTheWebsocketUrlReportsToTheSameConnection) {
    // The fixture clears this variable, so the level is set here, ahead of the first library call
    // in the test.
    setenv("QX_NC_LOG", "quenrix-nc=warn", 1);
    tolva_test::StderrCapture capture;
    tolva_test::TempDir pki_dir;
    LoopbackServer secure({}, tolva_test::make_test_pki(pki_dir.path()).server);
    LoopbackServer plain;
    const std::string port_of_secure = std::to_string(secure.port());
    const std::string port_of_plain = std::to_string(plain.port());
    const struct {
        std::string registered, websocket;
    } rows[] = {
        {secure.url(), "wss://127.0.0.1:" + port_of_secure},
        {plain.url(), "ws://127.0.0.1:" + port_of_plain},
    };
    const std::string opts = options(model(""));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.websocket);
        ASSERT_EQ(row.registered.substr(row.registered.find(':')), row.websocket.substr(row.websocket.find(':')));
        load(row.registered, "tok");
        void* s = audio_filter_create(16000, opts.c_str(), stream(row.registered, "Old").c_str());
        ASSERT_NE(s, nullptr);
        audio_filter_update_stream_info(s, stream(row.websocket, "New").c_str());
        std::vector<int16_t> in(160, 1), out(160);
        // One counted frame is enough for destroy to queue a final report.
        audio_filter_process_int16(s, 160, in.data(), out.data());
        audio_filter_destroy(s);
    }

    EXPECT_TRUE(plain.wait_for_requests(1));
    const auto requests = plain.requests();
    EXPECT_EQ(requests.size(), 1u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        EXPECT_TRUE(request.body.starts_with(R"({"feature_usage":{"feature":"TOLVA_NOISE_CANCELLATION","room_name":"New",)"))
            << request.body;
    }

    const std::string refused = R"(code=301 msg="usage report could not be sent" url=")" + secure.url() + "\"";
    std::vector<std::string> got;
    // Polls every 100 ms for at most 20 seconds and stops at the first record, since the failed
    // connection is reported from the background.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = capi_test::records(capture);
    }
    // Comparing the whole list also shows that the report to the plain server left no record.
    EXPECT_EQ(got, std::vector<std::string>{refused});
    // The record alone could come from a report that never left the process. The connection count
    // shows that the server was really reached, and once only.
    EXPECT_EQ(secure.connections(), 1u);
}
