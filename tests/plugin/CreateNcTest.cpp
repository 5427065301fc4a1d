/*
 * Opens engines through create_nc from small model files in a temporary directory, and checks both
 * the variant that comes back and what reached stderr. When a model refuses the rate pair, the
 * engine is opened at the input rate on both sides and output_resampled is set. That fallback is
 * logged as code 120, and asking again for the same model and pair must not log it a second time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "lib/create_nc/CreateNc.h"
#include "logging/Logging.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

using plugin::create_nc;
using plugin::OpenedEngine;

namespace {

// Each case runs in its own process: a fresh cache and engine, started in a
// temporary current directory.
class CreateNc : public ::testing::Test {
protected:
    // Fields are built in declaration order, so dir_ must stay declared above cwd_: its path is
    // read here.
    CreateNc() : cwd_(dir_.path()) {
        // Set before init_logging so that the info level is in force; at the default level the
        // code 120 record would be filtered out and the counts below would be 0.
        setenv("QX_NC_LOG", "quenrix-nc=info", 1);
        setenv("QX_NC_LOG_STYLE", "never", 1);
        plugin::init_logging();
    }

    std::string model(const std::string& lines) {
        const auto path = dir_.path() / "model.tiv";
        tolva_test::writeFile(path, "TESTPROC\n" + lines);
        return path.string();
    }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    tolva_test::TempDir dir_;
    tolva_test::CwdGuard cwd_;
};

}  // namespace

TEST_F(CreateNc, RefusedPairFallsBackOnceAndIsRemembered) {
    tolva_test::StderrCapture capture;
    const std::string path = model("convert=no\nscale=2\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto result = create_nc(path, false, 48000, 16000);
        ASSERT_TRUE(std::holds_alternative<OpenedEngine>(result));
        OpenedEngine& opened = std::get<OpenedEngine>(result);
        EXPECT_TRUE(opened.output_resampled);
        // The engine session runs at the input rate on both sides.
        std::vector<int16_t> in(480, 10), out(480);
        // With scale=2 each input sample of 10 comes out as 20. Both buffers hold 480 samples, 10
        // ms at 48000 Hz, because the engine does not convert to 16000 here.
        EXPECT_FALSE(opened.engine.process(plugin::tolva::Int16Frame{in, out}).has_value());
        EXPECT_EQ(out[479], 20);
    }
    const std::string text = capture.text();
    EXPECT_EQ(count(text, "code=120 "), 1u) << text;
    EXPECT_NE(text.find(" input_rate=48000 output_rate=16000 reason=\"tolva sdk error: "), std::string::npos) << text;
}

TEST_F(CreateNc, SupportedPairAndEqualRatesNeedNoFallback) {
    tolva_test::StderrCapture capture;
    const std::string path = model("scale=1\n");
    for (auto [in_rate, out_rate] : {std::pair{16000u, 48000u}, std::pair{16000u, 48000u}, std::pair{32000u, 32000u}}) {
        auto result = create_nc(path, true, in_rate, out_rate);
        ASSERT_TRUE(std::holds_alternative<OpenedEngine>(result));
        EXPECT_FALSE(std::get<OpenedEngine>(result).output_resampled);
    }
    // Equal rates never take the fallback, even for a model that refuses to convert.
    auto same = create_nc(model("convert=no\n"), false, 48000, 48000);
    ASSERT_TRUE(std::holds_alternative<OpenedEngine>(same));
    EXPECT_FALSE(std::get<OpenedEngine>(same).output_resampled);
    // The filter lets info through, so a single fallback record from any of the four opens would
    // fail this.
    EXPECT_EQ(capture.text(), "");
}

TEST_F(CreateNc, MissingModelFallsBackThenFails) {
    tolva_test::StderrCapture capture;
    const std::string path = (dir_.path() / "absent.tiv").string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto result = create_nc(path, false, 48000, 16000);
        ASSERT_TRUE(std::holds_alternative<plugin::tolva::Error>(result));
        EXPECT_TRUE(std::get<plugin::tolva::Error>(result).to_string().starts_with(
            "tolva sdk error: NcSession::initSession: Invalid model or configuration: "));
    }
    // The fallback is remembered even though the open after it failed too: two attempts, one
    // record.
    EXPECT_EQ(count(capture.text(), "code=120 "), 1u) << capture.text();
}
