/*
 * Sends usage reports with deliver_report to a loopback HTTP server and checks both ends: the
 * outcome the caller gets and the requests the server saw. The server answers from a script of
 * replies, one for each request, and gives 204 when no script is set. Outcomes are Sent for a 2xx,
 * Rejected for a 3xx, Unread for a 3xx whose body breaks off, and NotSent for the other failures
 * tried here. Tests that expect a failure mostly use quick_options to keep waiting short.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/report/Delivery.h"
#include "reporting/LoopbackServer.h"
#include "reporting/SampleReport.h"
#include "support/TempDir.h"

using namespace plugin;
using tolva_test::sample_report;
using tolva_test::LoopbackServer;
using tolva_test::Reply;

namespace {

http::ClientOptions quick_options() {
    http::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(2);
    o.request_timeout = std::chrono::milliseconds(1500);
    return o;
}

}  // namespace

TEST(Delivery, PostsTheBodyWithBearerTokenToSlashReport) {
    LoopbackServer server;
    const DeliveryOutcome out = deliver_report({server.url(), "tok-123"}, sample_report());
    EXPECT_EQ(out.kind, Delivery::Sent);
    EXPECT_EQ(out.status, 204);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& req = requests[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/report");
    EXPECT_EQ(req.version, "HTTP/1.1");
    EXPECT_EQ(req.header("authorization"), "Bearer tok-123");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // sample_report is called afresh for the comparison, so it has to return the same report each
    // time.
    EXPECT_EQ(req.body, report_body(sample_report()));
}

TEST(Delivery, UrlEndingInASlashKeepsBothSlashes) {
    LoopbackServer server;
    deliver_report({server.url() + "/", "t"}, sample_report());
    ASSERT_EQ(server.requests().size(), 1u);
    // The path is appended to the configured URL as it stands, so a URL ending in / gives
    // //report.
    EXPECT_EQ(server.requests()[0].target, "//report");
}

TEST(Delivery, StatusTable) {
    struct Case {
        Reply reply;
        Delivery kind;
        long status;
    };
    // NotSent still carries the status when a full answer arrived, as with 401 and 500; 0 means
    // that no complete answer head was received.
    const std::vector<Case> cases = {
        {Reply::with_status(204), Delivery::Sent, 204},
        {Reply::with_status(200, "{\"ok\":true}"), Delivery::Sent, 200},
        {Reply::with_status(401, "no"), Delivery::NotSent, 401},
        {Reply::with_status(500), Delivery::NotSent, 500},
        {Reply::with_status(304), Delivery::Rejected, 304},
        {Reply::with_status(302, "moved", {{"Location", "/elsewhere"}}), Delivery::Rejected, 302},
        {Reply::close_early(), Delivery::NotSent, 0},
        {Reply::truncated_body(302), Delivery::Unread, 302},
        // A broken body does not spoil a success: the body of a 2xx is not looked at.
        {Reply::truncated_body(200), Delivery::Sent, 200},
        // An answer cut off inside its headers is a failed request, whatever its status.
        {Reply::truncated_head(200), Delivery::NotSent, 0},
        {Reply::truncated_head(302), Delivery::NotSent, 0},
    };
    std::vector<Reply> script;
    for (const Case& c : cases) {
        script.push_back(c.reply);
    }
    // One server plays all the replies in table order, so delivery i must use up exactly reply i.
    // A retry would take the next row's reply, shift the rows after it and raise the request count
    // checked at the end.
    LoopbackServer server(script);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const DeliveryOutcome out = deliver_report({server.url(), "t"}, sample_report(), quick_options());
        EXPECT_EQ(out.kind, cases[i].kind);
        EXPECT_EQ(out.status, cases[i].status);
    }
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(Delivery, RedirectIsNotFollowed) {
    LoopbackServer target;
    LoopbackServer server({Reply::with_status(307, "", {{"Location", target.url() + "/report"}})});
    const DeliveryOutcome out = deliver_report({server.url(), "secret"}, sample_report());
    EXPECT_EQ(out.kind, Delivery::Rejected);
    EXPECT_EQ(out.status, 307);
    EXPECT_EQ(server.requests().size(), 1u);
    // No connection to the second server means that neither the report nor the bearer token went
    // to the address in Location.
    EXPECT_EQ(target.connections(), 0u);
}

TEST(Delivery, StalledServerTimesOut) {
    LoopbackServer server({Reply::stall()});
    const auto start = std::chrono::steady_clock::now();
    const DeliveryOutcome out = deliver_report({server.url(), "t"}, sample_report(), quick_options());
    EXPECT_EQ(out.kind, Delivery::NotSent);
    // The request timeout is 1.5 seconds; the wide bound leaves room for a slow machine while
    // still catching a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(Delivery, NothingListeningIsNotSent) {
    int port;
    {
        // Starting a server and letting it go out of scope gives a port number that was just
        // released, so the connection is refused.
        LoopbackServer closed;
        port = closed.port();
    }
    const DeliveryOutcome out =
        deliver_report({"http://127.0.0.1:" + std::to_string(port), "t"}, sample_report(), quick_options());
    EXPECT_EQ(out.kind, Delivery::NotSent);
    EXPECT_EQ(out.status, 0);
}

TEST(Delivery, RefusesOtherSchemesAndControlCharactersInTheToken) {
    LoopbackServer server;
    tolva_test::TempDir dir;
    tolva_test::writeFile(dir.path() / "report", "x");
    // A CR LF in the token would end the Authorization header and begin another. The token with a
    // NUL is built with its length, or it would shrink to a plain tok.
    const std::vector<ReportConnection> refused = {
        {"file://" + dir.path().string(), "t"},
        {"ftp://127.0.0.1:" + std::to_string(server.port()), "t"},
        {server.url(), "tok\r\nX-Injected: 1"},
        {server.url(), "tok\n"},
        {server.url(), std::string("tok\0en", 6)},
        {server.url(), "tok\x7f"},
        {server.url(), "tok\x01"},
    };
    for (const ReportConnection& c : refused) {
        SCOPED_TRACE(c.url);
        const DeliveryOutcome out = deliver_report(c, sample_report(), quick_options());
        EXPECT_EQ(out.kind, Delivery::NotSent);
    }
    // The server was listening all along, so zero connections shows that each case was refused
    // before anything was dialled.
    EXPECT_EQ(server.connections(), 0u);
}

TEST(Delivery, TlsWithTheTestCaThroughTheSeam) {
    tolva_test::TempDir dir;
    const tolva_test::TestPki pki = tolva_test::make_test_pki(dir.path());
    LoopbackServer server({}, pki.server);
    ASSERT_EQ(server.url().rfind("https://", 0), 0u);

    // Without the seam the system's authorities do not know the test CA.
    EXPECT_EQ(deliver_report({server.url(), "t"}, sample_report(), quick_options()).kind, Delivery::NotSent);
    // The handshake fails before any HTTP is sent, so the server has no request on record and the
    // count of 1 below belongs to the second delivery.
    EXPECT_TRUE(server.requests().empty());

    http::ClientOptions trusted = quick_options();
    trusted.test_ca_pem = pki.ca_pem;
    const DeliveryOutcome out = deliver_report({server.url(), "tls-token"}, sample_report(), trusted);
    EXPECT_EQ(out.kind, Delivery::Sent);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tls-token");
    EXPECT_EQ(server.requests()[0].body, report_body(sample_report()));
}

TEST(Delivery, TlsRefusesACertificateForAnotherName) {
    tolva_test::TempDir dir;
    const tolva_test::TestPki pki = tolva_test::make_test_pki(dir.path());
    LoopbackServer server({}, pki.server);
    http::ClientOptions trusted = quick_options();
    // With the test CA in place as in the test above, the host name is what differs: the URL says
    // localhost.
    trusted.test_ca_pem = pki.ca_pem;
    // The certificate names 127.0.0.1 only.
    const std::string url = "https://localhost:" + std::to_string(server.port());
    EXPECT_EQ(deliver_report({url, "t"}, sample_report(), trusted).kind, Delivery::NotSent);
    EXPECT_TRUE(server.requests().empty());
}
