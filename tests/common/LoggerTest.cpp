#include <gtest/gtest.h>

#include <vector>

#include "common/Logger.h"

using TOLVA::COMMON::Logger;
using Level = Logger::Level;

namespace {

struct Sink {
    std::vector<std::pair<std::string, Level>> got;
    Logger::Callback callback() {
        return [this](const std::string& text, Level l) { got.emplace_back(text, l); };
    }
};

// The logger is process-wide: give every test a known state.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::getInstance().setLogLevel(Level::Info);
        Logger::getInstance().setCallback(sink.callback());
    }
    void TearDown() override { Logger::getInstance().setCallback({}); }
    Sink sink;
};

// What the process-wide logger let through before any test ran (static
// initialisation, before main), so that no test's setting decides it.
struct StartLevels {
    bool debug;
    bool info;
    bool error;
};
const StartLevels kStartedWith{Logger::getInstance().isLogEnabledForLevel(Level::Debug),
                               Logger::getInstance().isLogEnabledForLevel(Level::Info),
                               Logger::getInstance().isLogEnabledForLevel(Level::Error)};

struct Probe {
    int* n;
};
std::ostream& operator<<(std::ostream& o, const Probe& p) {
    ++*p.n;
    return o;
}

}  // namespace

// A new logger's minimum is level 2: checked before any test could have set it.
TEST(LoggerDefault, NewLoggerPassesLevelTwoAndAbove) {
    EXPECT_FALSE(kStartedWith.debug);
    EXPECT_TRUE(kStartedWith.info);
    EXPECT_TRUE(kStartedWith.error);
}

TEST_F(LoggerTest, MessagesReachTheSinkFormatted) {
    Logger::getInstance().log(Level::Error, "Failed to create working directory {}: {}", std::string("/x"),
                              std::string("denied"));
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].first, "Failed to create working directory /x: denied");
    EXPECT_EQ(sink.got[0].second, Level::Error);
}

TEST_F(LoggerTest, LevelRules) {
    struct Case {
        Level minimum;
        Level message;
        bool passes;
    };
    const Case cases[] = {
        {Level::Trace, Level::Off, false},  {Level::Off, Level::Error, false}, {Level::Off, Level::Off, false},
        {Level::Info, Level::Debug, false}, {Level::Info, Level::Info, true},  {Level::Error, Level::Critical, true},
    };
    for (const auto& c : cases) {
        sink.got.clear();
        Logger::getInstance().setLogLevel(c.minimum);
        Logger::getInstance().log(c.message, "m");
        EXPECT_EQ(sink.got.size(), c.passes ? 1u : 0u)
            << static_cast<int>(c.minimum) << " " << static_cast<int>(c.message);
        EXPECT_EQ(Logger::getInstance().isLogEnabledForLevel(c.message), c.passes);
    }
}

TEST_F(LoggerTest, NoSinkFormatsNothing) {
    Logger::getInstance().setCallback({});
    // A counting argument proves the formatting does not run without a sink.
    int streamed = 0;
    Logger::getInstance().log(Level::Error, "{}", Probe{&streamed});
    EXPECT_EQ(streamed, 0);
    Logger::getInstance().setCallback(sink.callback());
    Logger::getInstance().log(Level::Error, "{}", Probe{&streamed});
    EXPECT_EQ(streamed, 1);
}
