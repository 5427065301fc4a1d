/*
 * Lets several threads race to start the process-wide report thread, count usage and queue
 * reports, then checks at a loopback server that each track was reported exactly once. The first
 * check needs a process in which nothing has started that thread yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lib/registry/Connections.h"
#include "lib/report/ReportThread.h"
#include "lib/report/UsageCounting.h"
#include "reporting/LoopbackServer.h"

using namespace plugin;

namespace {

// Carries the fields count_usage() works on; the thresholds are those for 48 kHz.
struct Session {
    std::string url;
    std::string room_id = "RM_1";
    std::string room_name = "Room";
    std::string participant_identity = "alice";
    std::string participant_id = "PA_2";
    std::string track_id;
    std::string started_at = time_str();
    uint64_t samples_since_report = 0;
    uint64_t report_threshold = first_report_threshold(48000);
    uint64_t report_threshold_cap = report_threshold_cap_for(48000);
    uint8_t model_kind = 0;
};

}  // namespace

// Host threads start the report thread at once and queue reports through REPORT_TX;
// one thread sends them all.
TEST(ReportThreadStart, StartsOnceAndSendsWhatSessionsQueue) {
    tolva_test::LoopbackServer server;
    EXPECT_EQ(report_tx(), nullptr);
    constexpr int kThreads = 4;
    std::atomic<int> started{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            // Every caller is expected to get true, including those that find the thread already
            // started.
            if (ensure_report_task()) {
                ++started;
            }
            register_connection(server.url(), "token");
            Session s;
            s.url = server.url();
            s.track_id = "TR_" + std::to_string(t);
            // 3000 frames of 480 samples are 1,440,000 samples, or 30 seconds at 48 kHz. That just
            // reaches the first threshold, so each session queues one report.
            for (int frame = 0; frame < 3000; ++frame) {
                count_usage(s, 480);
            }
        });
    }
    for (auto& h : hosts) {
        h.join();
    }
    EXPECT_EQ(started.load(), kThreads);
    ASSERT_NE(report_tx(), nullptr);
    // Sending happens on another thread, so the requests may arrive well after the joins.
    ASSERT_TRUE(server.wait_for_requests(kThreads));
    std::vector<std::string> bodies;
    for (const auto& req : server.requests()) {
        bodies.push_back(req.body);
    }
    for (int t = 0; t < kThreads; ++t) {
        const std::string track = "\"track_id\":\"TR_" + std::to_string(t) + "\"";
        // Zero would mean a lost report and two a duplicate; the order of arrival is left open.
        int found = 0;
        for (const auto& b : bodies) {
            found += b.find(track) != std::string::npos;
        }
        EXPECT_EQ(found, 1) << track;
    }
}
