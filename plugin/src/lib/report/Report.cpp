/*
 * Builds the JSON body of a usage report by appending to one string in a fixed member order.
 * report_body writes the braces, brackets and commas itself and passes each value through
 * put_member to put_string, which does the escaping.
 */
#include "lib/report/Report.h"

namespace plugin {

// Only 0 selects noise cancellation; every other number falls to background voice cancellation.
ReportFeatureUsageFeature feature_for_model_kind(std::uint8_t model_kind) {
    return model_kind == 0 ? ReportFeatureUsageFeature::NoiseCancellation
                           : ReportFeatureUsageFeature::BackgroundVoiceCancellation;
}

const char* feature_text(ReportFeatureUsageFeature feature) {
    switch (feature) {
        case ReportFeatureUsageFeature::NoiseCancellation:
            return "TOLVA_NOISE_CANCELLATION";
        case ReportFeatureUsageFeature::BackgroundVoiceCancellation:
            return "TOLVA_BACKGROUND_VOICE_CANCELLATION";
    }
    // Reached only when the argument holds a number outside the enum.
    return "TOLVA_NOISE_CANCELLATION";
}

namespace {

void put_string(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not below 0x20 and go out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xf];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The key is written without escaping, so it must hold no quote, backslash or control character.
void put_member(std::string& out, const char* key, const std::string& value) {
    out += '"';
    out += key;
    out += "\":";
    put_string(out, value);
}

}  // namespace

std::string report_body(const Report& report) {
    const ReportFeatureUsage& u = report.feature_usage;
    std::string out;
    // Only a starting capacity; longer reports make the string grow.
    out.reserve(256);
    out += "{\"feature_usage\":{";
    put_member(out, "feature", feature_text(u.feature));
    out += ',';
    put_member(out, "room_name", u.room_name);
    out += ',';
    put_member(out, "room_id", u.room_id);
    out += ',';
    put_member(out, "participant_identity", u.participant_identity);
    out += ',';
    put_member(out, "participant_id", u.participant_id);
    out += ',';
    put_member(out, "track_id", u.track_id);
    out += ",\"time_ranges\":[";
    for (size_t i = 0; i < u.time_ranges.size(); ++i) {
        // The comma goes before each range except the first, so an empty list gives `[]` and no
        // comma trails.
        if (i != 0) {
            out += ',';
        }
        out += '{';
        put_member(out, "started_at", u.time_ranges[i].started_at);
        out += ',';
        put_member(out, "ended_at", u.time_ranges[i].ended_at);
        out += '}';
    }
    out += "]}}";
    return out;
}

}  // namespace plugin
