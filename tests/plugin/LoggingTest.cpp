/*
 * Drives the log writer from end to end: the environment sets filter and style, init_logging
 * installs the writer, write_record emits lines, and a stderr capture reads them back. The order
 * matters, since records written before installation are lost and the variables have to be set
 * before init_logging. The last test leaves the writer out and asks LogFilter directly which
 * levels a filter text lets through.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogFilter.h"
#include "logging/LogRecord.h"
#include "logging/Logging.h"
#include "support/StderrCapture.h"

using plugin::Detail;
using plugin::LogFilter;
using plugin::LogLevel;
using plugin::RecordCode;
using plugin::write_record;

namespace {

// Every test case runs in its own process (one ctest test each), so the writer is
// installed afresh with the environment the case sets up.
void install(const char* filter, const char* style = "never") {
    // A null filter removes the variable, so a value inherited from the shell that started the
    // tests cannot change the result.
    if (filter != nullptr) {
        setenv("QX_NC_LOG", filter, 1);
    } else {
        unsetenv("QX_NC_LOG");
    }
    setenv("QX_NC_LOG_STYLE", style, 1);
    plugin::init_logging();
}

// Writes, in this order, codes 101, 120, 301, 302, 303, 304 and 209. The first and last are
// errors, 120 is info and the four 30x codes are warnings, so the codes that survive show which
// levels the filter passed.
void write_one_of_each() {
    write_record(RecordCode::OptionsMissing);
    write_record(RecordCode::RateFallback,
                 {Detail::number("input_rate", 48000), Detail::number("output_rate", 16000), Detail::text("reason", "r")});
    write_record(RecordCode::ReportNotSent, {Detail::text("url", "http://h")});
    write_record(RecordCode::ReportingError);
    write_record(RecordCode::ReportRejected, {Detail::text("status", "304")});
    write_record(RecordCode::ReportingStopped);
    write_record(RecordCode::ConnectionNotInitialized, {Detail::text("url", "http://h")});
}

std::vector<std::string> codes_of(const std::vector<std::string>& lines) {
    std::vector<std::string> codes;
    // The match starts at the bracket that closes the header, so digits inside a detail value are
    // not taken for a code. A line without this shape is skipped silently; a test that must rule
    // out stray output has to look at the text itself.
    const std::regex code_re(R"(\] code=(\d{3}) )");
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, code_re)) {
            codes.push_back(m[1]);
        }
    }
    return codes;
}

}  // namespace

TEST(Logging, LineFormat) {
    tolva_test::StderrCapture capture;
    install("quenrix-nc=info");
    write_record(RecordCode::OptionsMissingToken);
    write_record(RecordCode::ReportingStopped);
    write_record(RecordCode::RateFallback,
                 {Detail::number("input_rate", 48000), Detail::number("output_rate", 16000), Detail::text("reason", "r")});
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u) << capture.text();
    // The time is UTC to the second. Level names are padded to five characters, which is why WARN
    // and INFO are followed by two spaces and ERROR by one.
    const std::string stamp = R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z )";
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(stamp + R"(ERROR quenrix-nc\] code=104 msg="initialization options are missing a token"$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(WARN  quenrix-nc\] code=304 msg="usage reporting stopped"$)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(INFO  quenrix-nc\] code=120 msg="[^"]+" )"
                                                              R"(input_rate=48000 output_rate=16000 reason="r"$)")))
        << lines[2];
}

TEST(Logging, WithoutFilterOnlyErrorsAreWritten) {
    tolva_test::StderrCapture capture;
    install(nullptr);
    write_one_of_each();
    EXPECT_EQ(codes_of(capture.lines()), (std::vector<std::string>{"101", "209"})) << capture.text();
}

TEST(Logging, TargetFilterLetsInfoThrough) {
    tolva_test::StderrCapture capture;
    install("quenrix-nc=info");
    write_one_of_each();
    EXPECT_EQ(codes_of(capture.lines()), (std::vector<std::string>{"101", "120", "301", "302", "303", "304", "209"}));
}

TEST(Logging, OffWritesNothing) {
    tolva_test::StderrCapture capture;
    install("off");
    write_one_of_each();
    EXPECT_EQ(capture.text(), "");
}

TEST(Logging, RecordsBeforeInstallationAreDropped) {
    tolva_test::StderrCapture capture;
    // This record is dropped and not held back for later: after installation only 102 shows up.
    write_record(RecordCode::OptionsMissing);
    EXPECT_FALSE(plugin::log_enabled(LogLevel::Error));
    install(nullptr);
    write_record(RecordCode::OptionsNotUtf8);
    EXPECT_EQ(codes_of(capture.lines()), (std::vector<std::string>{"102"}));
}

TEST(Logging, StyleAlwaysColoursTheHeader) {
    tolva_test::StderrCapture capture;
    install(nullptr, "always");
    write_record(RecordCode::OptionsMissing);
    const std::string text = capture.text();
    // Code 31 is red and 0 resets it, so the colour covers the level name alone and the record
    // text after the header stays searchable.
    EXPECT_NE(text.find("\x1b[31mERROR\x1b[0m"), std::string::npos) << text;
    EXPECT_NE(text.find("code=101 msg="), std::string::npos);
}

TEST(Logging, StyleAutoDoesNotColourAFile) {
    tolva_test::StderrCapture capture;
    install(nullptr, "auto");
    write_record(RecordCode::OptionsMissing);
    EXPECT_EQ(capture.text().find('\x1b'), std::string::npos);
}

TEST(Logging, FilterDirectivesTable) {
    struct Case {
        const char* spec;  // nullptr: variable unset
        LogLevel level;
        bool passes;
    };
    // A directive without a target applies to all targets, and a target matches by prefix, so
    // quenrix=info covers quenrix-nc. The more specific directive wins: quenrix=off,
    // quenrix-nc=info passes info. Naming only another target silences even errors, while an
    // unknown level such as bogus still lets errors through.
    const std::vector<Case> cases = {
        {nullptr, LogLevel::Error, true},         {nullptr, LogLevel::Warn, false},
        {"", LogLevel::Error, true},              {"", LogLevel::Info, false},
        {"info", LogLevel::Info, true},           {"INFO", LogLevel::Info, true},
        {"warn", LogLevel::Info, false},          {"warn", LogLevel::Warn, true},
        {"quenrix-nc=warn", LogLevel::Warn, true}, {"quenrix-nc=warn", LogLevel::Info, false},
        {"quenrix-nc", LogLevel::Info, true},     {"quenrix=info", LogLevel::Info, true},
        {"other=info", LogLevel::Error, false},   {"error,quenrix-nc=info", LogLevel::Info, true},
        {"info,quenrix-nc=off", LogLevel::Error, false}, {"quenrix-nc=bogus", LogLevel::Error, true},
        {"quenrix=off, quenrix-nc=info", LogLevel::Info, true}, {"off", LogLevel::Error, false},
    };
    for (const Case& c : cases) {
        // An unset variable goes in as nullopt, since a string_view must not be built from a null
        // pointer. Unset and empty are separate inputs that both let errors through.
        const auto filter = LogFilter::parse(c.spec ? std::optional<std::string_view>(c.spec) : std::nullopt);
        EXPECT_EQ(filter.enabled(c.level, "quenrix-nc"), c.passes)
            << (c.spec ? c.spec : "(unset)") << " level " << static_cast<int>(c.level);
    }
}
