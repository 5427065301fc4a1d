#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "lib/report/Report.h"
#include "lib/report/ReportQueue.h"
#include "lib/report/TimeText.h"

namespace plugin {

// Thresholds of a new session: the first report after 30 s of input audio, the
// interval doubling with each report up to 180 s.
constexpr std::uint64_t first_report_threshold(std::uint32_t input_rate) {
    return static_cast<std::uint64_t>(input_rate) * 30u;
}
constexpr std::uint64_t report_threshold_cap_for(std::uint32_t input_rate) {
    return static_cast<std::uint64_t>(input_rate) * 180u;
}

// The steps below work on any session record with the fields `url`, `room_name`,
// `room_id`, `participant_identity`, `participant_id`, `track_id`, `started_at`,
// `samples_since_report`, `report_threshold`, `report_threshold_cap` and `model_kind`.

template <typename Session>
Report make_report(const Session& s, const std::string& ended_at) {
    Report r;
    ReportFeatureUsage& u = r.feature_usage;
    u.feature = feature_for_model_kind(s.model_kind);
    u.room_name = s.room_name;
    u.room_id = s.room_id;
    u.participant_identity = s.participant_identity;
    u.participant_id = s.participant_id;
    u.track_id = s.track_id;
    u.time_ranges.push_back(ReportTimeRange{s.started_at, ended_at});
    return r;
}

// Queues the report of the audio counted since the last one on `queue` and starts
// the next interval. With no queue (the report thread never started) the report is
// dropped and the counters move on all the same.
template <typename Session>
void send_report(Session& s, ReportSender* queue) {
    std::string now = time_str();
    if (queue != nullptr) {
        queue->send(ReportMessage{s.url, make_report(s, now)});
    }
    s.samples_since_report = 0;
    s.started_at = std::move(now);
    const std::uint64_t doubled = s.report_threshold * 2;
    s.report_threshold = doubled < s.report_threshold_cap ? doubled : s.report_threshold_cap;
}

template <typename Session>
void send_report(Session& s) {
    send_report(s, report_tx());
}

// The counting step, once per frame before the engine runs, with the frame's input
// length.
template <typename Session>
void count_usage(Session& s, std::uint64_t samples, ReportSender* queue) {
    if (s.samples_since_report == 0) {
        s.started_at = time_str();
    }
    s.samples_since_report += samples;
    if (s.samples_since_report >= s.report_threshold) {
        send_report(s, queue);
    }
}

template <typename Session>
void count_usage(Session& s, std::uint64_t samples) {
    count_usage(s, samples, report_tx());
}

}  // namespace plugin
