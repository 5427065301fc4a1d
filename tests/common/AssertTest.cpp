/*
 * Makes handleAssert fail under different folder layouts and checks two results: the
 * QimAssertException it throws and the report it leaves in QIM/logs/qim-assert-dump.txt under the
 * working directory. The report's layout and the stack trace inside it are first tested alone.
 * ConfigRepository is one instance for the whole process, so a working directory set by one test
 * stays set for the next. Tests that run in the shared process therefore set their own before they
 * fail an assertion; the one about the default directory needs a fresh process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/Assert.h"
#include "common/ConfigRepository.h"
#include "common/PathConversion.h"
#include "common/QimException.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"

using namespace TOLVA::COMMON;
namespace fs = std::filesystem;

namespace {

// Calls handleAssert and returns the exception, proving it escapes handlers for
// std::exception and QimException.
QimAssertException failAndCatch(const std::string& message, const char* file, std::size_t line, const char* fn) {
    // The inner handlers are tried first, so an exception derived from either base would stop
    // there and never reach the outer one.
    try {
        try {
            handleAssert(message, file, line, fn);
        } catch (const QimException&) {
            ADD_FAILURE() << "caught as QimException";
        } catch (const std::exception&) {
            ADD_FAILURE() << "caught as std::exception";
        }
    } catch (const QimAssertException& e) {
        return e;
    }
    // Reached when handleAssert returns and also after an inner handler has swallowed the
    // exception. It lies outside both try blocks, so the caller's test fails either way.
    throw std::logic_error("handleAssert returned");
}

}  // namespace

TEST(AssertInfo, ReportLayout) {
    // The trace brings its own final newline and the layout adds two more, hence three before
    // "Date". With the empty trace below, the heading's newline takes that place.
    AssertInfo info{"x", "f", "7", "g", "frame1\nframe2\n", "2024-03-05-14.07.09"};
    EXPECT_EQ(info.getMessage(),
              "Assertion failed: x\nFile: f\nLine: 7\nFunction: g\n\nStack trace:\nframe1\nframe2\n\n\n"
              "Date: 2024-03-05-14.07.09\n");
    AssertInfo empty{"x", "f", "7", "g", "", "d"};
    EXPECT_EQ(empty.getMessage(), "Assertion failed: x\nFile: f\nLine: 7\nFunction: g\n\nStack trace:\n\n\nDate: d\n");
}

TEST(StackBacktracer, LimitsAndSkips) {
    EXPECT_EQ(StackBacktracer(0, 0).getStackTrace(), "");
    // The first argument limits the frames, the second skips them: skipping 1000 runs past the end
    // of this stack and leaves nothing.
    EXPECT_EQ(StackBacktracer(100, 1000).getStackTrace(), "");
    const std::string trace = StackBacktracer(100, 0).getStackTrace();
    EXPECT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    const std::string one = StackBacktracer(1, 0).getStackTrace();
    // Each frame ends in one newline, so counting newlines counts frames.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
}

TEST(HandleAssert, WritesDumpInFreshCurrentDirectory) {
    // About the first use of the repository in a process, so in a process of its own.
    tolva_test::inFreshProcess([] {
        tolva_test::TempDir tmp;
        // Must come before the first failure, which is when the repository picks up the current
        // directory.
        tolva_test::CwdGuard cwd(tmp.path());
        // First use of the repository in this process: QIM under the current directory.
        const QimAssertException e = failAndCatch("broken invariant", "tolva_test_file", 42, "someFunction");
        const fs::path dump = tmp.path() / "QIM" / "logs" / "qim-assert-dump.txt";
        ASSERT_TRUE(fs::exists(dump));
        const std::string text = tolva_test::readFile(dump);
        EXPECT_EQ(text, e.getFullMessage());
        // rfind from position 0 can match only at the start, which makes this a prefix check; the
        // trace that follows differs between builds.
        EXPECT_EQ(text.rfind("Assertion failed: broken invariant\nFile: tolva_test_file\nLine: 42\nFunction: someFunction\n\n"
                             "Stack trace:\n",
                             0),
                  0u);
        EXPECT_TRUE(std::regex_search(text, std::regex("\n\n\nDate: \\d{4}-\\d{2}-\\d{2}-\\d{2}\\.\\d{2}\\.\\d{2}\n$")))
            << text;
        EXPECT_EQ(e.getInfo().message, "broken invariant");
        // Readable by its owner only: a report may name paths of the host.
        EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // Nothing but the dump is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dump.parent_path()), fs::directory_iterator()), 1);
    });
}

TEST(HandleAssert, SecondFailureReplacesFirstAndSymlinkIsNotFollowed) {
    tolva_test::TempDir tmp;
    ConfigRepository::getInstance().setWorkingDirectory(utf8ToWide(tmp.path().string()));
    const fs::path logs = tmp.path() / "QIM" / "logs";
    fs::create_directories(logs);
    const fs::path victim = tmp.path() / "victim.txt";
    tolva_test::writeFile(victim, "untouched");
    // Opening this path plainly for writing would go through the link and overwrite the victim.
    fs::create_symlink(victim, logs / "qim-assert-dump.txt");

    // The first failure meets the link, the second whatever the first left in its place.
    failAndCatch("first", "f", 1, "g");
    const QimAssertException second = failAndCatch("second", "f", 2, "g");
    const fs::path dump = logs / "qim-assert-dump.txt";
    EXPECT_FALSE(fs::is_symlink(dump));
    EXPECT_EQ(tolva_test::readFile(dump), second.getFullMessage());
    EXPECT_EQ(tolva_test::readFile(victim), "untouched");
}

TEST(HandleAssert, NoWorkingDirectoryStillThrows) {
    tolva_test::TempDir tmp;
    tolva_test::writeFile(tmp.path() / "QIM", "file in the way");
    ConfigRepository::getInstance().setWorkingDirectory(utf8ToWide(tmp.path().string()));
    // No expectation on the result is needed: failAndCatch itself throws unless the assertion
    // exception arrives.
    failAndCatch("m", "f", 3, "g");
    EXPECT_EQ(tolva_test::readFile(tmp.path() / "QIM"), "file in the way");
}

TEST(HandleAssert, LogsFolderBlockedStillThrows) {
    tolva_test::TempDir tmp;
    ConfigRepository::getInstance().setWorkingDirectory(utf8ToWide(tmp.path().string()));
    fs::create_directories(tmp.path() / "QIM");
    tolva_test::writeFile(tmp.path() / "QIM" / "logs", "file in the way");
    failAndCatch("m", "f", 3, "g");
    EXPECT_EQ(tolva_test::readFile(tmp.path() / "QIM" / "logs"), "file in the way");
}

// A "QIM" or "logs" planted as a link to another folder never receives the dump.
TEST(HandleAssert, LinkedFoldersAreNotFollowed) {
    for (const char* linked : {"QIM", "logs"}) {
        SCOPED_TRACE(linked);
        tolva_test::TempDir tmp;
        const fs::path elsewhere = tmp.path() / "elsewhere";
        // The target already has a "logs" folder, so a followed "QIM" link would find a ready
        // place for the dump, and one emptiness check serves both cases.
        fs::create_directories(elsewhere / "logs");
        if (std::string(linked) == "QIM") {
            fs::create_directory_symlink(elsewhere, tmp.path() / "QIM");
        } else {
            fs::create_directory(tmp.path() / "QIM");
            fs::create_directory_symlink(elsewhere / "logs", tmp.path() / "QIM" / "logs");
        }
        ConfigRepository::getInstance().setWorkingDirectory(utf8ToWide(tmp.path().string()));
        failAndCatch("m", "f", 4, "g");
        EXPECT_TRUE(fs::is_empty(elsewhere / "logs"));
        // A linked folder stays as it was, unlike a link at the dump's own name, which is
        // replaced.
        EXPECT_TRUE(fs::is_symlink(std::string(linked) == "QIM" ? tmp.path() / "QIM" : tmp.path() / "QIM" / "logs"));
    }
}
