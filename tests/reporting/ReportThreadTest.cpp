/*
 * Runs the body of the report thread against a scripted loopback server and checks both the
 * requests that arrive and the log records written to stderr. Messages are queued first, then
 * report_task() works through them on a thread of its own and ends when the last sender is gone.
 * Connections are registered by URL in a process-wide registry, from which the task looks up the
 * token through registered_connection. The tests on secrets also search the captured text, so a
 * leak outside the expected records is found too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/registry/Connections.h"
#include "lib/report/ReportThread.h"
#include "logging/Logging.h"
#include "reporting/LoopbackServer.h"
#include "reporting/SampleReport.h"
#include "support/StderrCapture.h"

using namespace plugin;
using tolva_test::LoopbackServer;
using tolva_test::Reply;
using tolva_test::sample_report;

namespace {

// Each test case runs in its own process: the writer is installed with the filter
// that lets the warning records of reporting through.
void install_logging() {
    // The variables must be set before init_logging(). Style "never" keeps colour codes out of the
    // lines that records() parses.
    setenv("QX_NC_LOG", "quenrix-nc=warn", 1);
    setenv("QX_NC_LOG_STYLE", "never", 1);
    init_logging();
}

// Short limits keep a test from hanging when a reply does not complete.
http::ClientOptions quick_options() {
    http::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(2);
    o.request_timeout = std::chrono::milliseconds(1500);
    return o;
}

// Runs the report thread's body over `messages` and returns once no sender is
// left and it has ended.
void run_report_task(const std::vector<ReportMessage>& messages) {
    auto [tx, rx] = ReportChannel::make();
    for (const ReportMessage& m : messages) {
        tx.send(m);
    }
    // The receiver moves into the lambda, which is mutable so that it can be moved on into
    // report_task(). The next line destroys the only sender; without that the task would keep
    // waiting and join() would not return.
    std::thread task([r = std::move(rx)]() mutable { report_task(std::move(r), registered_connection, quick_options()); });
    { ReportSender last = std::move(tx); }
    task.join();
}

// The record texts of the captured lines, without the time and level header.
std::vector<std::string> records(const tolva_test::StderrCapture& capture) {
    std::vector<std::string> out;
    const std::regex header(R"(^\[[^\]]+ quenrix-nc\] (.*)$)");
    for (const std::string& line : capture.lines()) {
        std::smatch m;
        // A line without the expected header is kept with a prefix instead of being skipped, so
        // stray output makes the comparison fail and shows up in the message.
        out.push_back(std::regex_match(line, m, header) ? std::string(m[1]) : "unexpected: " + line);
    }
    return out;
}

}  // namespace

TEST(ReportThread, RecordOfEachOutcome) {
    tolva_test::StderrCapture capture;
    install_logging();
    // One reply for each message that reaches the server, in order. The unregistered URL uses
    // none, so the 500 goes to the message after it.
    LoopbackServer server({Reply::with_status(401), Reply::with_status(204), Reply::with_status(304),
                           Reply::truncated_body(302), Reply::with_status(500), Reply::close_early()});
    register_connection(server.url(), "tok-SECRET-1");
    const std::string url = server.url();
    run_report_task({{url, sample_report()},
                     {url, sample_report()},
                     {url, sample_report()},
                     {url, sample_report()},
                     {"http://not-registered.invalid", sample_report()},  // dropped without a record
                     {url, sample_report()},
                     {url, sample_report()}});
    const std::string url_detail = "url=\"" + url + "\"";
    // The codes are record numbers, not HTTP statuses: a 304 reply gives code 303, and code 304
    // marks the end of the task. The 204 reply leaves no record, while 401, 500 and the early
    // close all give code 301.
    EXPECT_EQ(records(capture), (std::vector<std::string>{
                                    "code=301 msg=\"usage report could not be sent\" " + url_detail,
                                    "code=303 msg=\"usage report was rejected\" status=\"304\"",
                                    "code=302 msg=\"usage reporting error\"",
                                    "code=301 msg=\"usage report could not be sent\" " + url_detail,
                                    "code=301 msg=\"usage report could not be sent\" " + url_detail,
                                    "code=304 msg=\"usage reporting stopped\"",
                                }));
    // Seven messages less the unregistered one; a retry after a failure would raise the count.
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(capture.text().find("SECRET"), std::string::npos);
}

TEST(ReportThread, TokenIsReadWhenTheReportIsSent) {
    LoopbackServer server;
    register_connection(server.url(), "old-token");
    auto [tx, rx] = ReportChannel::make();
    // A message holds the URL and the report but no token, which is what lets the later
    // replacement take effect.
    tx.send({server.url(), sample_report()});
    tx.send({server.url(), sample_report()});
    // Both reports were queued before the update; both go out with the new token.
    replace_token(server.url(), "new-token");
    std::thread task([r = std::move(rx)]() mutable { report_task(std::move(r), registered_connection, quick_options()); });
    { ReportSender last = std::move(tx); }
    task.join();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& req : requests) {
        // header() returns an optional, so a missing header fails the comparison too.
        EXPECT_EQ(req.header("authorization"), "Bearer new-token");
    }
}

TEST(ReportThread, TokenWithLineBreakIsNeverSentNorShown) {
    tolva_test::StderrCapture capture;
    install_logging();
    LoopbackServer server;
    // Written out as it is, this token would end the Authorization line and start a second header.
    register_connection(server.url(), "abc\r\nX-Injected: SECRET");
    run_report_task({{server.url(), sample_report()}});
    EXPECT_EQ(records(capture), (std::vector<std::string>{
                                    "code=301 msg=\"usage report could not be sent\" url=\"" + server.url() + "\"",
                                    "code=304 msg=\"usage reporting stopped\"",
                                }));
    // Counting connections rather than requests shows that the token is refused before the client
    // even connects.
    EXPECT_EQ(server.connections(), 0u);
    EXPECT_EQ(capture.text().find("SECRET"), std::string::npos);
}

TEST(ReportThread, RecordShowsTheUrlWithoutUserinfo) {
    tolva_test::StderrCapture capture;
    install_logging();
    // A 401 is scripted because a successful send writes no record to inspect.
    LoopbackServer server({Reply::with_status(401)});
    const std::string plain = server.url();
    ASSERT_EQ(plain.rfind("http://", 0), 0u);
    const std::string url = "http://user:SECRET@" + plain.substr(7);
    // Registered with the user info included, since the message looks the connection up by the
    // same URL.
    register_connection(url, "t");
    run_report_task({{url, sample_report()}});
    EXPECT_EQ(records(capture), (std::vector<std::string>{
                                    "code=301 msg=\"usage report could not be sent\" url=\"" + plain + "\"",
                                    "code=304 msg=\"usage reporting stopped\"",
                                }));
    EXPECT_EQ(capture.text().find("SECRET"), std::string::npos);
}

TEST(ReportThread, FileUrlIsRefused) {
    tolva_test::StderrCapture capture;
    install_logging();
    tolva_test::TempDir dir;
    const std::string url = "file://" + dir.path().string();
    register_connection(url, "t");
    run_report_task({{url, sample_report()}});
    // Refusal gives the same record as a failed send, and the URL appears whole because it has no
    // user info to remove.
    EXPECT_EQ(records(capture), (std::vector<std::string>{
                                    "code=301 msg=\"usage report could not be sent\" url=\"" + url + "\"",
                                    "code=304 msg=\"usage reporting stopped\"",
                                }));
}
