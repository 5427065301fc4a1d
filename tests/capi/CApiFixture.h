#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio_filter.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

namespace capi_test {

// The text of each record line on standard error (what follows "] "), so tests can
// compare records exactly without the time stamp.
inline std::vector<std::string> records(const tolva_test::StderrCapture& capture) {
    static const std::regex line_re(R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z (ERROR|WARN |INFO ) quenrix-nc\] (.*)$)");
    std::vector<std::string> out;
    for (const std::string& line : capture.lines()) {
        std::smatch m;
        if (std::regex_match(line, m, line_re)) {
            out.push_back(m[2]);
        }
    }
    return out;
}

// Each test runs in its own process: a fresh registry, cache and engine, started in
// a temporary current directory (the engine creates QIM/logs there).
class CApi : public ::testing::Test {
protected:
    CApi() : cwd_(dir_.path()) {
        setenv("QX_NC_LOG_STYLE", "never", 1);
        unsetenv("QX_NC_LOG");
    }

    // A test processor model named so that its suffix is accepted.
    std::string model(const std::string& lines, const std::string& name = "noisefilter-a.tiv") {
        const auto path = dir_.path() / name;
        tolva_test::writeFile(path, "TESTPROC\n" + lines);
        return path.string();
    }

    static std::string options(const std::string& model_path, bool use_float = false) {
        return R"({"modelPath":")" + model_path + R"(","useFloat":)" + (use_float ? "true" : "false") + "}";
    }

    static std::string stream(const std::string& url = "ws://127.0.0.1:9", const std::string& room_name = "Room") {
        return R"({"url":")" + url + R"(","roomId":"r1","roomName":")" + room_name +
               R"(","participantIdentity":"pi","participantId":"p1","trackId":"t1"})";
    }

    static void load(const std::string& url = "ws://127.0.0.1:9", const std::string& token = "tok") {
        ASSERT_EQ(audio_filter_on_load((R"({"url":")" + url + R"(","token":")" + token + "\"}").c_str()), 0);
    }

    // Writes `container` as the model file and opens a session on it, which must be
    // refused with the one session-start record; returns that record ("" if there was
    // not exactly one).
    std::string refusedOpenRecord(const std::vector<uint8_t>& container) {
        const auto path = dir_.path() / "noisefilter-a.tiv";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
        tolva_test::StderrCapture capture;
        EXPECT_EQ(audio_filter_create_v2(48000, 48000, options(path.string()).c_str(), stream().c_str()), nullptr);
        const auto got = records(capture);
        EXPECT_EQ(got.size(), 1u) << capture.text();
        if (got.size() != 1) return {};
        EXPECT_TRUE(got[0].starts_with(R"(code=118 msg="could not start noise cancellation for this stream" )"))
            << got[0];
        return got[0];
    }

    tolva_test::TempDir dir_;
    tolva_test::CwdGuard cwd_;
};

}  // namespace capi_test
