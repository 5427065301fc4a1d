/*
 * Exercises TolvaNC from opening to processing against small test models, whose text lines choose
 * a gain or a frame that fails. Errors come back as values, an Error in the variant from create or
 * an optional one from process, and the tests compare their full texts. The engine starts once per
 * process and leaves its QIM directory in the current directory, so tests that depend on this run
 * through inFreshProcess, inside a temporary directory made current by Place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "lib/tolva/TolvaNC.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"
#include "support/TestProcModels.h"

namespace {

namespace fs = std::filesystem;
using plugin::tolva::Error;
using plugin::tolva::FloatFrame;
using plugin::tolva::Int16Frame;
using plugin::tolva::TolvaNC;

// A temporary directory that is also the current one.
struct Place {
    std::string model(const std::string& lines = "", const std::string& name = "m.tiv") const {
        return tolva_test::writeTestModel(dir.path(), name, lines).string();
    }
    tolva_test::TempDir dir;
    // Must stay declared after dir: members are built in declaration order and destroyed in
    // reverse, so the directory exists for as long as the guard does.
    tolva_test::CwdGuard cwd{dir.path()};
};

// Opens a session that the test expects to work. On an error it records the text as a test failure
// first, and std::get then throws std::bad_variant_access, which ends the test without a half-made
// session.
TolvaNC open(uint32_t in, uint32_t out, const std::string& path, bool useFloat) {
    auto result = TolvaNC::create(in, out, path, useFloat);
    if (auto* e = std::get_if<Error>(&result)) {
        ADD_FAILURE() << e->to_string();
    }
    return std::move(std::get<TolvaNC>(result));
}

// The counterpart of open for expected failures. A session that opens by mistake yields
// "<opened>", which matches none of the expected texts, so the comparison fails readably.
std::string openError(uint32_t in, uint32_t out, const std::string& path, bool useFloat) {
    auto result = TolvaNC::create(in, out, path, useFloat);
    const auto* e = std::get_if<Error>(&result);
    return e ? e->to_string() : "<opened>";
}

// The engine starts once per process, in the current directory of the first
// session; tests that look at where it started run in a process of their own.
TEST(Bridge, OpeningFailuresBecomeErrorTexts) {
    tolva_test::inFreshProcess([] {
        Place place;
        const std::string good = place.model();
        // The rate 0x80000000 + 48000 differs from a supported one only in its top bit, so code
        // that dropped that bit would accept it. The last row has an ill-formed path, which is
        // refused when it is decoded.
        const struct {
            uint32_t in, out;
            std::string path;
            std::string error;
        } cases[] = {
            {12000, 48000, good, "tolva sdk error: Nc::create: Unsupported sampling rates or frame duration!"},
            {48000, 12000, good, "tolva sdk error: Nc::create: Unsupported sampling rates or frame duration!"},
            {0x80000000u + 48000, 48000, good,
             "tolva sdk error: Nc::create: Unsupported sampling rates or frame duration!"},
            {48000, 48000, (place.dir.path() / "absent.tiv").string(),
             "tolva sdk error: NcSession::initSession: Invalid model or configuration: TestModel: cannot open the model "
             "file"},
            {48000, 48000, "bad\xFF.tiv", "tolva sdk error: wstring_convert::from_bytes"},
        };
        for (bool useFloat : {false, true}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.error);
                // Whatever is written to standard error during the call is captured and dropped,
                // since only the returned text is under test.
                testing::internal::CaptureStderr();
                EXPECT_EQ(openError(c.in, c.out, c.path, useFloat), c.error);
                testing::internal::GetCapturedStderr();
            }
        }
        // Start-up ran with the first call and stays done.
        EXPECT_TRUE(fs::is_directory(place.dir.path() / "QIM" / "logs"));
    });
}

TEST(Bridge, SessionsOfBothKindsProcess) {
    Place place;
    // The file name holds two- and three-byte UTF-8 characters, so this opening succeeds only if
    // the path reaches the file system intact.
    auto floats = open(48000, 48000, place.model("scale=2\n", "m\xC3\xB6" "del-\xE6\x97\xA5.tiv"), true);
    auto shorts = open(16000, 8000, place.model("scale=2\n"), false);
    EXPECT_EQ(floats.kind(), TolvaNC::Kind::Float);
    EXPECT_EQ(shorts.kind(), TolvaNC::Kind::Int16);

    std::vector<float> fin(480, 0.25f), fout(480);
    EXPECT_FALSE(floats.process(FloatFrame{fin, fout}));
    EXPECT_EQ(fout, std::vector<float>(480, 0.5f));

    // Ten milliseconds are 160 samples at 16000 Hz and 80 at 8000 Hz. With scale=2, each -300
    // comes out as -600.
    std::vector<int16_t> sin(160, -300), sout(80);
    EXPECT_FALSE(shorts.process(Int16Frame{sin, sout}));
    EXPECT_EQ(sout, std::vector<int16_t>(80, -600));

    // The other sample type calls nothing and leaves the output as it was.
    std::vector<int16_t> untouched(480, 7);
    std::vector<int16_t> sin48(480, 1);
    EXPECT_FALSE(floats.process(Int16Frame{sin48, untouched}));
    EXPECT_EQ(untouched, std::vector<int16_t>(480, 7));

    // A moved session stays usable; what it was moved from reports an error.
    TolvaNC moved = std::move(floats);
    EXPECT_FALSE(moved.process(FloatFrame{fin, fout}));
    TolvaNC movedShorts = std::move(shorts);
    // Reads kind() from the moved-from objects on purpose: it picks the call that matches the
    // sample type, because the mismatched one returns no error and would hide the null session.
    for (TolvaNC* from : {&floats, &shorts}) {
        const auto e = from->kind() == TolvaNC::Kind::Float ? from->process(FloatFrame{fin, fout})
                                                           : from->process(Int16Frame{sin, sout});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->to_string(), "tolva sdk error: bridge::process: Null session pointer received");
    }
}

TEST(Bridge, ProcessingFailuresBecomeErrorTexts) {
    tolva_test::inFreshProcess([] {
        Place place;
        // The steps below depend on their order. The model fails and asserts at given frame
        // numbers, so adding, removing or moving a process call can change which call meets which
        // failure.
        auto nc = open(48000, 48000, place.model("fail_at=2\nassert_at=3\n"), true);
        std::vector<float> in(480, 1.0f), out(480, -5.0f), shortOut(160, -5.0f);

        auto e = nc.process(FloatFrame{in, shortOut});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->to_string(), "tolva sdk error: NcSession::process: Output frame size 160 is not equal to 480");
        EXPECT_EQ(shortOut, std::vector<float>(160, -5.0f));

        // A default-constructed span has a null data pointer as well as size 0, and the expected
        // text is the one for the null pointer, not the one for the size.
        e = nc.process(FloatFrame{in, std::span<float>()});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->to_string(), "tolva sdk error: NcSession::process: Null buffer pointer received");

        e = nc.process(FloatFrame{in, out});  // the failing frame
        ASSERT_TRUE(e);
        EXPECT_EQ(e->to_string(), "tolva sdk error: TestProcessor::process: failure at frame 2");
        // message() gives the bare text, and to_string() puts "tolva sdk error: " in front of it.
        EXPECT_EQ(e->message(), "TestProcessor::process: failure at frame 2");

        e = nc.process(FloatFrame{in, out});  // the failed assertion
        ASSERT_TRUE(e);
        EXPECT_EQ(e->to_string(), "tolva sdk error: Unknown exception");
        EXPECT_TRUE(fs::exists(place.dir.path() / "QIM" / "logs" / "qim-assert-dump.txt"));

        EXPECT_FALSE(nc.process(FloatFrame{in, out}));  // still usable
        // The model has no scale line, so samples come through unchanged. The output held -5
        // before, so 1 everywhere proves that this call wrote it.
        EXPECT_EQ(out, std::vector<float>(480, 1.0f));
    });
}

// Start-up in a current directory that no longer exists: no working directory, yet
// sessions open and filter.
TEST(Bridge, StartUpWithoutWorkingDirectoryStillOpensSessions) {
    tolva_test::inFreshProcess([] {
        Place place;
        const std::string path = place.model();
        const auto gone = place.dir.path() / "gone";
        fs::create_directory(gone);
        {
            tolva_test::CwdGuard inGone(gone);
            // The directory is removed only after it has become the current one, and before the
            // first opening, because that opening starts the engine. The model path was built
            // beforehand and does not depend on the current directory.
            fs::remove(gone);
            auto nc = open(48000, 48000, path, false);
            std::vector<int16_t> in(480, 100), out(480, 0);
            EXPECT_FALSE(nc.process(Int16Frame{in, out}));
            EXPECT_EQ(out, in);
        }
        // Start-up must neither fall back to the parent directory for its logs nor create the
        // removed one again.
        EXPECT_FALSE(fs::exists(place.dir.path() / "QIM"));
        EXPECT_FALSE(fs::exists(gone));
    });
}

}  // namespace
