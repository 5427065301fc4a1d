/*
 * Pins the exact text of log records and the level that belongs to each of several codes.
 * format_record builds a record from the code number, a fixed message and then the details in the
 * order given, with no timestamp or level. Text details are quoted and escaped, so that one record
 * stays on one line and a value cannot end its own quotes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/LogRecord.h"

using plugin::Detail;
using plugin::format_record;
using plugin::LogLevel;
using plugin::RecordCode;

TEST(LogRecord, DetailEscapingTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\tb", "a\\tb"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {std::string("a\0b", 3), "a\\0b"},
        {"a\x01z", "a\\u{1}z"},
        {"a\x1b", "a\\u{1b}"},
        {"a\x7f", "a\\u{7f}"},
        {"e\xCC\x81", "e\\u{301}"},               // combining acute accent
        {"it's", "it's"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},           // é
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // CJK
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji
        {"\xC2\x85", "\\u{85}"},                  // C1 control
        {"a\xC2\xA0" "b", "a\\u{a0}b"},           // no-break space
        {"\xE2\x80\x8B", "\\u{200b}"},            // zero-width space (format)
        {"\xE2\x80\xA8", "\\u{2028}"},            // line separator
        {"a\xFF" "b", "a\\u{fffd}b"},             // not UTF-8
        {"\xE4\xB8", "\\u{fffd}\\u{fffd}"},       // cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_record(RecordCode::UnsupportedModel, {Detail::text("model", c.in)}),
                  "code=117 msg=\"unsupported model\" model=\"" + c.out + "\"")
            << c.in;
    }
}

TEST(LogRecord, RecordsWithDetails) {
    EXPECT_EQ(format_record(RecordCode::OptionsMissing), "code=101 msg=\"initialization options are missing\"");
    EXPECT_EQ(format_record(RecordCode::UnsupportedInputRate, {Detail::number("rate", 12000)}),
              "code=115 msg=\"unsupported sample rate\" rate=12000");
    EXPECT_EQ(format_record(RecordCode::RateFallback, {Detail::number("input_rate", 48000),
                                                       Detail::number("output_rate", 16000),
                                                       Detail::text("reason", "tolva sdk error: x")}),
              "code=120 msg=\"model cannot convert between the requested rates; running it at the input rate\" "
              "input_rate=48000 output_rate=16000 reason=\"tolva sdk error: x\"");
    // A text detail keeps its quotes even when it holds only digits, unlike the bare numbers of
    // Detail::number.
    EXPECT_EQ(format_record(RecordCode::ReportRejected, {Detail::text("status", "304")}),
              "code=303 msg=\"usage report was rejected\" status=\"304\"");
    EXPECT_EQ(format_record(RecordCode::ConnectionNotInitialized, {Detail::text("url", "https://h/")}),
              "code=209 msg=\"noise cancellation was not initialized for this connection\" url=\"https://h/\"");
}

TEST(LogRecord, LevelsOfTheCodes) {
    const std::vector<std::pair<RecordCode, LogLevel>> table = {
        {RecordCode::OptionsMissing, LogLevel::Error},      {RecordCode::SessionFailed, LogLevel::Error},
        {RecordCode::ConnectionNotInitialized, LogLevel::Error}, {RecordCode::RateFallback, LogLevel::Info},
        {RecordCode::ReportNotSent, LogLevel::Warn},        {RecordCode::ReportingError, LogLevel::Warn},
        {RecordCode::ReportRejected, LogLevel::Warn},       {RecordCode::ReportingStopped, LogLevel::Warn},
    };
    // The cast puts the numeric code into the failure message, which tells the rows apart.
    for (const auto& [code, level] : table) {
        EXPECT_EQ(plugin::record_level(code), level) << static_cast<int>(code);
    }
}
