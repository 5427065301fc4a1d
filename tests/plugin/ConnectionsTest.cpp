#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/registry/Connections.h"
#include "lib/registry/HttpUrl.h"
#include "logging/Logging.h"
#include "support/StderrCapture.h"

using plugin::find_connection;
using plugin::http_url;
using plugin::register_connection;
using plugin::replace_token;

TEST(HttpUrl, Table) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"wss://h.example:7880/path?q=1", "https://h.example:7880/path?q=1"},
        {"ws://h.example/x", "http://h.example/x"},
        {"ws://a/wss://b", "http://a/wss://b"},
        {"WSS://h.example", "WSS://h.example"},
        {"Ws://h", "Ws://h"},
        {"https://h.example/", "https://h.example/"},
        {"http://h.example", "http://h.example"},
        {"wss:/h", "wss:/h"},
        {"wss://", "https://"},
        {"", ""},
    };
    for (const auto& [in, out] : table) {
        EXPECT_EQ(http_url(in), out) << in;
    }
}

TEST(HttpUrl, RecordFormLeavesOutUserinfo) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"https://user:pw@h.example:7880/p?q=1", "https://h.example:7880/p?q=1"},
        {"http://user@h", "http://h"},
        {"https://a:b@c:d@h/x@y", "https://h/x@y"},  // the authority's last '@' ends the userinfo
        {"https://h/path@x?u=a@b#c@d", "https://h/path@x?u=a@b#c@d"},
        {"https://h?q=a@b", "https://h?q=a@b"},
        {"user:pw@h.example/p", "h.example/p"},  // no scheme: the authority starts the text
        {"https://:@h", "https://h"},
        {"https://h", "https://h"},
        {"", ""},
    };
    for (const auto& [in, out] : table) {
        EXPECT_EQ(plugin::without_userinfo(in), out) << in;
    }
}

TEST(Connections, WebsocketAndHttpsUrlsShareOneEntry) {
    register_connection(http_url("wss://h.example"), "first");
    register_connection(http_url("https://h.example"), "second");
    const auto entry = find_connection("https://h.example");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->url, "https://h.example");
    EXPECT_EQ(entry->token, "second");
    EXPECT_FALSE(find_connection("wss://h.example").has_value());
}

TEST(Connections, ReplaceTokenOnlyForKnownUrls) {
    replace_token("https://unknown", "t");
    EXPECT_FALSE(find_connection("https://unknown").has_value());

    register_connection("https://h", "t1");
    replace_token("https://h", "");
    ASSERT_TRUE(find_connection("https://h").has_value());
    EXPECT_EQ(find_connection("https://h")->token, "");
}

TEST(Connections, MissingConnectionWritesRecord209) {
    tolva_test::StderrCapture capture;
    unsetenv("QX_NC_LOG");
    plugin::init_logging();
    register_connection("https://known", "t");
    EXPECT_TRUE(plugin::require_connection("https://known"));
    EXPECT_FALSE(plugin::require_connection("https://other\n"));
    EXPECT_FALSE(plugin::require_connection("https://user:SECRET@known"));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u) << capture.text();
    EXPECT_NE(lines[0].find("] code=209 msg=\"noise cancellation was not initialized for this connection\" "
                            "url=\"https://other\\n\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("code=209 msg=\"noise cancellation was not initialized for this connection\" "
                            "url=\"https://known\""),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(capture.text().find("SECRET"), std::string::npos);
}
