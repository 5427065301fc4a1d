/*
 * Runs SDK::initialize inside a temporary directory and checks both the folders it leaves and the
 * records it logs. The configured directory is "./", so each test first makes its own directory
 * current, and the engine then works under QIM and QIM/logs there. Failures to set up these
 * folders are expected as log records, not exceptions, which is why most tests count captured
 * lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ConfigRepository.h"
#include "sdk/Sdk.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Level = TOLVA::COMMON::Logger::Level;

struct Captured {
    std::vector<std::string> lines;
};

// The callback keeps a reference to `captured`, so that object must be alive whenever the engine
// logs. It ignores the record's level: filtering by `level` has to happen before the callback is
// called.
TOLVA::SDK::Configuration loggingTo(Captured& captured, Level level) {
    return {L"./", 1, level, [&captured](const std::string& text, Level) { captured.lines.push_back(text); }};
}

TEST(SdkInitialize, CreatesWorkingDirectoryAndLogsSilently) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    TOLVA::SDK sdk;
    sdk.initialize({L"./", 1, Level::Off, {}});
    EXPECT_TRUE(fs::is_directory(dir.path() / "QIM" / "logs"));
    // The current directory is reported with links resolved, so the expected path goes through
    // canonical() too. lexically_normal() drops the "./" part before comparing.
    EXPECT_EQ(fs::path(TOLVA::COMMON::ConfigRepository::getInstance().getWorkingDirectory()).lexically_normal(),
              fs::canonical(dir.path()) / "QIM");
    // Initialising again over an existing tree is quiet.
    Captured captured;
    sdk.initialize(loggingTo(captured, Level::Trace));
    EXPECT_TRUE(captured.lines.empty());
}

TEST(SdkInitialize, UnusableLogsFolderIsLoggedAndIgnored) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    // QIM is made up front, so the only step left to fail is the one for "logs".
    fs::create_directory(dir.path() / "QIM");
    // A dangling link: "logs" does not exist, yet cannot be created.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "QIM" / "logs");
    Captured captured;
    TOLVA::SDK sdk;
    sdk.initialize(loggingTo(captured, Level::Error));
    ASSERT_EQ(captured.lines.size(), 1u);
    // The path as the engine built it: the absolute form of "./", then QIM/logs.
    const std::string prefix =
        "Failed to create profiler directory " + (fs::absolute("./") / "QIM" / "logs").string() + ": ";
    // rfind with position 0 is a starts-with test. The size check after it demands some text
    // behind the prefix, whose wording depends on the system.
    EXPECT_EQ(captured.lines[0].rfind(prefix, 0), 0u) << captured.lines[0];
    EXPECT_GT(captured.lines[0].size(), prefix.size());

    // Above level 4 the same failure is not logged.
    Captured quiet;
    sdk.initialize(loggingTo(quiet, Level::Critical));
    EXPECT_TRUE(quiet.lines.empty());
}

// "logs" is neither made nor entered through a link, and comes with mode 0755
// whatever the umask allows.
TEST(SdkInitialize, LogsFolderIsMadeWithoutFollowingALink) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    // With a umask of 022 a folder requested as 0777 would also end up as 0755. Clearing the mask
    // exposes the mode really requested. The mask belongs to the whole process, so it is put back
    // before any check can fail.
    const mode_t previous = ::umask(0);
    TOLVA::SDK sdk;
    sdk.initialize({L"./", 1, Level::Off, {}});
    ::umask(previous);
    constexpr fs::perms k0755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    EXPECT_EQ(fs::symlink_status(dir.path() / "QIM").permissions(), k0755);
    EXPECT_EQ(fs::symlink_status(dir.path() / "QIM" / "logs").permissions(), k0755);

    // remove() deletes a directory only when it is empty, which "logs" is here. A link to an
    // existing folder then takes its place.
    fs::remove(dir.path() / "QIM" / "logs");
    const fs::path target = dir.path() / "elsewhere";
    fs::create_directory(target);
    fs::create_directory_symlink(target, dir.path() / "QIM" / "logs");
    Captured captured;
    sdk.initialize(loggingTo(captured, Level::Error));
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].rfind("Failed to create profiler directory ", 0), 0u) << captured.lines[0];
    // Nothing was written through the link into its target.
    EXPECT_TRUE(fs::is_empty(target));
}

TEST(SdkInitialize, WorkingDirectoryThatIsAFileSkipsTheLogsFolder) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    tolva_test::writeFile(dir.path() / "QIM", "not a folder");
    Captured captured;
    TOLVA::SDK sdk;
    sdk.initialize(loggingTo(captured, Level::Error));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "QIM"));
    // A single record shows that the "logs" step was not tried: it would have failed as well,
    // below a regular file, and added a second one.
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("is not a directory"), std::string::npos) << captured.lines[0];
}

// A current directory deleted under the process: one record, and the engine goes on
// without a working directory.
TEST(SdkInitialize, DeletedCurrentDirectoryIsOneRecord) {
    tolva_test::TempDir dir;
    const fs::path gone = dir.path() / "gone";
    fs::create_directory(gone);
    tolva_test::CwdGuard cwd(gone);
    // POSIX systems let an empty directory be removed while it is current; "./" then no longer
    // resolves to a usable path.
    fs::remove(gone);
    Captured captured;
    TOLVA::SDK sdk;
    EXPECT_NO_THROW(sdk.initialize(loggingTo(captured, Level::Error)));
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].rfind("Failed to create working directory ", 0), 0u) << captured.lines[0];
    // The engine must not bring the deleted directory back.
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
