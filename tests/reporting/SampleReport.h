/*
 * Builds the fixed report that the reporting tests send or serialize, with quotes in the default
 * room name so that it needs JSON escaping.
 */
#pragma once

#include <string>

#include "lib/report/Report.h"

namespace tolva_test {

// A report with fixed texts and one fixed time range.
inline plugin::Report sample_report(
    plugin::ReportFeatureUsageFeature feature = plugin::ReportFeatureUsageFeature::NoiseCancellation,
    const std::string& room_name = "Room \"A\"") {
    plugin::Report r;
    r.feature_usage.feature = feature;
    r.feature_usage.room_name = room_name;
    r.feature_usage.room_id = "RM_1";
    r.feature_usage.participant_identity = "alice";
    r.feature_usage.participant_id = "PA_2";
    r.feature_usage.track_id = "TR_3";
    // expected_body() in ReportBodyTest.cpp repeats these times and the texts above, so change
    // both together.
    r.feature_usage.time_ranges.push_back({"2024-01-02T03:04:05.000006Z", "2024-01-02T03:04:35.123456Z"});
    return r;
}

}  // namespace tolva_test
