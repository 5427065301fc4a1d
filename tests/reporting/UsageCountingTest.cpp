/*
 * Checks when counted samples turn into a report and what that report carries. Each test makes its
 * own channel or passes none, calls count_usage() or send_report() on a FakeSession, and reads the
 * queue back with drain(), so no thread or network is involved. The session itself holds the
 * state: a sample counter, a growing threshold with its cap, and the start of the current
 * interval.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/report/UsageCounting.h"

using namespace plugin;

namespace {

// The fields a filter session carries for usage reporting.
struct FakeSession {
    std::string url = "https://rooms.example";
    std::string room_id = "RM_1";
    std::string room_name = "Room";
    std::string participant_identity = "alice";
    std::string participant_id = "PA_2";
    std::string track_id = "TR_3";
    std::string started_at;
    uint64_t samples_since_report = 0;
    uint64_t report_threshold = 0;
    uint64_t report_threshold_cap = 0;
    uint8_t model_kind = 0;

    // The rate sets both limits, which are counted in samples and not in seconds.
    explicit FakeSession(uint32_t rate)
        : started_at(time_str()),
          report_threshold(first_report_threshold(rate)),
          report_threshold_cap(report_threshold_cap_for(rate)) {}
};

std::vector<ReportMessage> drain(ReportReceiver& rx, ReportSender& tx) {
    // Queue a marker so that recv never waits: everything before it is ours.
    tx.send(ReportMessage{"<end>", {}});
    std::vector<ReportMessage> out;
    // `tx` must belong to the same channel as `rx`, or the marker would not arrive and recv could
    // block. The marker itself is left out of the result.
    for (auto m = rx.recv(); m && m->url != "<end>"; m = rx.recv()) {
        out.push_back(std::move(*m));
    }
    return out;
}

}  // namespace

TEST(UsageCounting, ThresholdDoublesUpToTheCapAt48kHz) {
    auto [tx, rx] = ReportChannel::make();
    FakeSession s(48000);
    std::vector<uint64_t> report_frames;
    for (uint64_t frame = 1; frame <= 93000; ++frame) {
        count_usage(s, 480, &tx);
        // Each call adds 480 samples, so a counter of zero right after it means that this frame
        // triggered a report.
        if (s.samples_since_report == 0) {
            report_frames.push_back(frame);
        }
    }
    // A frame is 10 ms. The gaps are 3000, 6000 and 12000 frames (30, 60 and 120 seconds), then
    // 18000 each, because doubling to 240 seconds would pass the cap of 180.
    EXPECT_EQ(report_frames, (std::vector<uint64_t>{3000, 9000, 21000, 39000, 57000, 75000, 93000}));
    EXPECT_EQ(s.report_threshold, 48000u * 180u);
    EXPECT_EQ(drain(rx, tx).size(), report_frames.size());
}

TEST(UsageCounting, ReportCarriesTheSessionTextsAndItsTimeRange) {
    auto [tx, rx] = ReportChannel::make();
    FakeSession s(16000);
    s.model_kind = 2;
    s.started_at = "stale";  // replaced by the first counted frame's arrival
    count_usage(s, 160, &tx);
    const std::string first_frame_at = s.started_at;
    EXPECT_NE(first_frame_at, "stale");
    // Together with the first 160 samples this makes 480,000, exactly 30 seconds at 16 kHz, so the
    // second call sends the report.
    count_usage(s, 16000 * 30 - 160, &tx);

    auto sent = drain(rx, tx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "https://rooms.example");
    const ReportFeatureUsage& u = sent[0].report.feature_usage;
    EXPECT_EQ(u.feature, ReportFeatureUsageFeature::BackgroundVoiceCancellation);
    EXPECT_EQ(u.room_name, "Room");
    EXPECT_EQ(u.room_id, "RM_1");
    EXPECT_EQ(u.participant_identity, "alice");
    EXPECT_EQ(u.participant_id, "PA_2");
    EXPECT_EQ(u.track_id, "TR_3");
    ASSERT_EQ(u.time_ranges.size(), 1u);
    EXPECT_EQ(u.time_ranges[0].started_at, first_frame_at);
    // Equal is allowed, as both calls may fall within the same microsecond.
    EXPECT_GE(u.time_ranges[0].ended_at, first_frame_at);
    // The next interval starts where this report ended, until a frame is counted.
    EXPECT_EQ(s.started_at, u.time_ranges[0].ended_at);
    EXPECT_EQ(s.samples_since_report, 0u);
    EXPECT_EQ(s.report_threshold, 16000u * 60u);
}

TEST(UsageCounting, FinalReportOnlyCoversWhatWasCountedSinceTheLast) {
    auto [tx, rx] = ReportChannel::make();
    FakeSession s(48000);
    // A destroy right after creation: nothing counted, nothing to send.
    if (s.samples_since_report != 0) {
        // The caller tests the counter before calling send_report(), here and below.
        send_report(s, &tx);
    }
    EXPECT_TRUE(drain(rx, tx).empty());

    // 480 samples are far below the first threshold of 1,440,000, so the one message found later
    // comes from send_report().
    count_usage(s, 480, &tx);
    const std::string arrival = s.started_at;
    if (s.samples_since_report != 0) {
        send_report(s, &tx);
    }
    auto sent = drain(rx, tx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].report.feature_usage.time_ranges.at(0).started_at, arrival);
}

TEST(UsageCounting, WithoutAQueueTheCountersStillMoveOn) {
    FakeSession s(8000);
    // 240,000 samples reach the first threshold in a single call. The counter is reset and the
    // threshold doubles although no message can be queued.
    count_usage(s, 8000 * 30, nullptr);
    EXPECT_EQ(s.samples_since_report, 0u);
    EXPECT_EQ(s.report_threshold, 8000u * 60u);
}
