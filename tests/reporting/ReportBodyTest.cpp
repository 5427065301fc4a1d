/*
 * Compares the JSON text of a report and the text form of times with exact expected strings. The
 * body tests feed sample_report() through report_body() and vary the feature or the room name,
 * while expected_body() supplies the rest of the text. Because whole strings are compared, a
 * changed key order or added white space also fails.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lib/report/Report.h"
#include "lib/report/TimeText.h"
#include "reporting/SampleReport.h"

using namespace plugin;
using tolva_test::sample_report;

namespace {

// `room_name_json` must arrive quoted and escaped, as it is inserted unchanged. The other values
// repeat those set in sample_report().
std::string expected_body(const std::string& feature, const std::string& room_name_json) {
    return "{\"feature_usage\":{\"feature\":\"" + feature + "\",\"room_name\":" + room_name_json +
           ",\"room_id\":\"RM_1\",\"participant_identity\":\"alice\",\"participant_id\":\"PA_2\","
           "\"track_id\":\"TR_3\",\"time_ranges\":[{\"started_at\":\"2024-01-02T03:04:05.000006Z\","
           "\"ended_at\":\"2024-01-02T03:04:35.123456Z\"}]}}";
}

}  // namespace

TEST(ReportBody, FeatureOfEachModelKind) {
    struct Case {
        uint8_t kind;
        const char* text;
    };
    for (const Case& c : {Case{0, "TOLVA_NOISE_CANCELLATION"}, Case{1, "TOLVA_BACKGROUND_VOICE_CANCELLATION"},
                          Case{2, "TOLVA_BACKGROUND_VOICE_CANCELLATION"}}) {
        // Without the cast the uint8_t would be printed as a control character.
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(report_body(sample_report(feature_for_model_kind(c.kind), "Room")),
                  expected_body(c.text, "\"Room\""));
    }
}

TEST(ReportBody, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string raw;
        std::string json;
    };
    // The NUL case passes a length of 5, since a plain literal would end at the NUL. Slash, 0x7f
    // and UTF-8 bytes must come through unchanged.
    const Case cases[] = {
        {"say \"hi\"\n", R"("say \"hi\"\n")"},
        {"back\\slash", R"("back\\slash")"},
        {std::string("\b\t\f\r"), R"("\b\t\f\r")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"Salle d\xc3\xa9j\xc3\xa0 \xe4\xbc\x9a\xe8\xad\xb0\xf0\x9f\x8e\xa7", "\"Salle d\xc3\xa9j\xc3\xa0 \xe4\xbc\x9a\xe8\xad\xb0\xf0\x9f\x8e\xa7\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(report_body(sample_report(ReportFeatureUsageFeature::NoiseCancellation, c.raw)),
                  expected_body("TOLVA_NOISE_CANCELLATION", c.json));
    }
}

TEST(TimeText, FormatsUtcWithTruncatedMicroseconds) {
    struct Case {
        int64_t seconds;
        uint32_t nanos;
        const char* text;
    };
    // Nanoseconds are cut, not rounded: 6999 gives .000006, and 999999999 gives .999999 with no
    // carry into the next second. In the clamped row with second -1, the 5000 ns are dropped as
    // well.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00.000000Z"},
        {1704164645, 6999, "2024-01-02T03:04:05.000006Z"},
        {951782400, 999999999, "2000-02-29T00:00:00.999999Z"},
        {253402300799, 999999999, "9999-12-31T23:59:59.999999Z"},
        // Outside what the text can hold: clamped to its first and last time.
        {-1, 5000, "1970-01-01T00:00:00.000000Z"},
        {253402300800, 0, "9999-12-31T23:59:59.999999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_time_text(c.seconds, c.nanos), c.text);
    }
}

TEST(TimeText, NowIsATwentySevenCharacterUtcText) {
    const std::string now = time_str();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)"))) << now;
    // Comparing as text works because the fields have fixed width and run from year to
    // microsecond.
    EXPECT_GE(now, "2024");
}
