#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lib/registry/Connections.h"
#include "logging/LogRecord.h"
#include "logging/Logging.h"
#include "support/StderrCapture.h"

using plugin::Detail;
using plugin::RecordCode;

// Several threads install the writer, log and use the registry at once: every line
// stays whole and the registry ends with one entry per url.
TEST(PluginConcurrency, LoggingAndRegistryFromManyThreads) {
    tolva_test::StderrCapture capture;
    unsetenv("QX_NC_LOG");
    setenv("QX_NC_LOG_STYLE", "never", 1);
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            plugin::init_logging();
            const std::string url = "https://h" + std::to_string(t % 3);
            for (int i = 0; i < rounds; ++i) {
                plugin::register_connection(url, "t" + std::to_string(i));
                plugin::replace_token(url, "r" + std::to_string(i));
                (void)plugin::find_connection(url);
                plugin::write_record(RecordCode::SessionFailed, {Detail::text("reason", std::string(300, 'x'))});
            }
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * rounds));
    const std::regex line_re(R"(^\[[0-9T:Z-]{20} ERROR quenrix-nc\] code=119 msg="[^"]+" reason="x{300}"$)");
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, line_re)) << line;
    }
    for (int u = 0; u < 3; ++u) {
        EXPECT_TRUE(plugin::find_connection("https://h" + std::to_string(u)).has_value());
    }
}
