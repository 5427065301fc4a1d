#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plugin {

enum class ReportFeatureUsageFeature : std::uint8_t {
    NoiseCancellation,            // model kind 0
    BackgroundVoiceCancellation,  // model kinds 1 and 2
};

ReportFeatureUsageFeature feature_for_model_kind(std::uint8_t model_kind);
const char* feature_text(ReportFeatureUsageFeature feature);

struct ReportTimeRange {
    std::string started_at;
    std::string ended_at;
};

// Field order is the order of the keys in the request body.
struct ReportFeatureUsage {
    ReportFeatureUsageFeature feature = ReportFeatureUsageFeature::NoiseCancellation;
    std::string room_name;
    std::string room_id;
    std::string participant_identity;
    std::string participant_id;
    std::string track_id;
    std::vector<ReportTimeRange> time_ranges;
};

struct Report {
    ReportFeatureUsage feature_usage;
};

// The compact JSON text of a report, keys in field order, strings escaped only as
// JSON requires (non-ASCII, "/" and DEL are written unchanged).
std::string report_body(const Report& report);

}  // namespace plugin
