/*
 * Checks that ConfigRepository keeps its files in a directory named QIM beneath a parent chosen by
 * the caller. Setting the parent stores it, and reading the working directory is the step that
 * creates or checks QIM on disk. A refusal comes back as an empty wide string together with a
 * logged message, which the fixture collects through the Logger callback. Repository and logger
 * are shared by the whole process, so the fixture tests set their own parent before reading, and
 * the default is checked in a fresh process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/ConfigRepository.h"
#include "common/Logger.h"
#include "common/PathConversion.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"

using namespace TOLVA::COMMON;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own and a list of the messages logged while it runs.
class ConfigRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The level is process-wide state, so it is set here rather than taken from whichever test
        // ran before.
        Logger::getInstance().setLogLevel(Logger::Level::Info);
        Logger::getInstance().setCallback([this](const std::string& t, Logger::Level) { logs.push_back(t); });
    }
    // The callback holds a pointer to this fixture, so it must be removed before the fixture and
    // its logs are destroyed.
    void TearDown() override { Logger::getInstance().setCallback({}); }

    tolva_test::TempDir tmp;
    std::vector<std::string> logs;
};

}  // namespace

TEST(ConfigRepositoryFirstUse, DefaultIsQimUnderCurrentDirectory) {
    // About the first use in a process, so in a process of its own.
    tolva_test::inFreshProcess([] {
        tolva_test::TempDir tmp;
        // Declared after tmp, so it is destroyed first, while the directory still exists.
        tolva_test::CwdGuard cwd(tmp.path());
        auto& repo = ConfigRepository::getInstance();
        const std::wstring dir = repo.getWorkingDirectory();
        // Path comparison is by elements and does not resolve the dot, so the expected value must
        // be built from "./QIM" too. The equivalent() check below then shows that both spellings
        // name the same directory on disk.
        EXPECT_EQ(pathFromWide(dir), fs::absolute("./QIM"));
        EXPECT_TRUE(fs::equivalent(pathFromWide(dir), tmp.path() / "QIM"));
        EXPECT_TRUE(fs::is_directory(tmp.path() / "QIM"));
    });
}

TEST_F(ConfigRepositoryTest, CreatesMissingParentsAndKeepsExisting) {
    auto& repo = ConfigRepository::getInstance();
    repo.setWorkingDirectory(utf8ToWide((tmp.path() / "a" / "b").string()));
    const fs::path expected = tmp.path() / "a" / "b" / "QIM";
    EXPECT_EQ(pathFromWide(repo.getWorkingDirectory()), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    tolva_test::writeFile(expected / "keep", "x");
    // The second read finds the directory already there and must accept it with its contents, not
    // recreate it.
    EXPECT_EQ(pathFromWide(repo.getWorkingDirectory()), expected);
    EXPECT_TRUE(fs::exists(expected / "keep"));
    EXPECT_TRUE(logs.empty());
}

TEST_F(ConfigRepositoryTest, RelativeDirectoryJoinsCurrentDirectory) {
    tolva_test::CwdGuard cwd(tmp.path());
    auto& repo = ConfigRepository::getInstance();
    repo.setWorkingDirectory(L"./");
    // Joining "./" and "QIM" gives "./QIM" with no second separator, and the dot stays in the
    // returned path.
    EXPECT_EQ(pathFromWide(repo.getWorkingDirectory()), fs::absolute(fs::path("./") / "QIM"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "QIM"));
}

TEST_F(ConfigRepositoryTest, RegularFileInTheWay) {
    auto& repo = ConfigRepository::getInstance();
    tolva_test::writeFile(tmp.path() / "QIM", "not a directory");
    repo.setWorkingDirectory(utf8ToWide(tmp.path().string()));
    // Failure is reported by the empty string, not by an exception, so callers have to test for
    // it.
    EXPECT_EQ(repo.getWorkingDirectory(), L"");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "The given working directory is not a directory: " + (tmp.path() / "QIM").string());
}

TEST_F(ConfigRepositoryTest, CannotCreate) {
    auto& repo = ConfigRepository::getInstance();
    // CI runs as root, so a regular file where a parent should be stands in for "no permission".
    tolva_test::writeFile(tmp.path() / "blocker", "x");
    repo.setWorkingDirectory(utf8ToWide((tmp.path() / "blocker" / "sub").string()));
    EXPECT_EQ(repo.getWorkingDirectory(), L"");
    ASSERT_EQ(logs.size(), 1u);
    const std::string prefix = "Failed to create working directory " + (tmp.path() / "blocker/sub/QIM").string() + ": ";
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // reason after the prefix comes from the system, so the next check asks only that it is not
    // empty.
    EXPECT_EQ(logs[0].rfind(prefix, 0), 0u) << logs[0];
    EXPECT_GT(logs[0].size(), prefix.size());
}

// A "QIM" link is refused wherever it points, and what it points at is left alone.
TEST_F(ConfigRepositoryTest, APlantedLinkIsNotFollowed) {
    auto& repo = ConfigRepository::getInstance();
    // The parent is set before the link exists. Creating the link below would fail if setting
    // already made QIM, so this also shows that the directory is handled on reading.
    repo.setWorkingDirectory(utf8ToWide(tmp.path().string()));
    const fs::path qim = tmp.path() / "QIM";
    const fs::path target = tmp.path() / "elsewhere";
    fs::create_directory(target);
    fs::create_directory_symlink(target, qim);
    EXPECT_EQ(repo.getWorkingDirectory(), L"");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "The given working directory is not a directory: " + qim.string());
    EXPECT_TRUE(fs::is_symlink(qim));
    EXPECT_TRUE(fs::is_empty(target));

    // A dangling link is not made into a directory at its target either.
    fs::remove(qim);
    // exists() follows links and reports a dangling one as absent, so a check built on it would go
    // on to create the directory. The link itself has to be examined.
    fs::create_directory_symlink(tmp.path() / "missing", qim);
    EXPECT_EQ(repo.getWorkingDirectory(), L"");
    EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}

// Made with 0755 whatever the umask allows: no other user may write in it.
TEST_F(ConfigRepositoryTest, MadeWithoutWriteRightsForOthers) {
    // With a umask of 0 the system removes no bits, so the permissions on disk are exactly those
    // asked for. A plain 0777 request would show up here.
    const mode_t previous = ::umask(0);
    auto& repo = ConfigRepository::getInstance();
    repo.setWorkingDirectory(utf8ToWide((tmp.path() / "parent").string()));
    const std::wstring dir = repo.getWorkingDirectory();
    ::umask(previous);
    // Checked after the umask is restored, because a failing ASSERT leaves the test at once and
    // the umask applies to the whole process.
    ASSERT_FALSE(dir.empty());
    constexpr fs::perms k0755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
    EXPECT_EQ(fs::status(tmp.path() / "parent" / "QIM").permissions(), k0755);
    // Parents created on the way get the same mode as QIM itself.
    EXPECT_EQ(fs::status(tmp.path() / "parent").permissions(), k0755);
}

TEST_F(ConfigRepositoryTest, NonAsciiDirectoryWorks) {
    auto& repo = ConfigRepository::getInstance();
    const std::wstring wide = utf8ToWide(tmp.path().string()) + L"/d\u00e9j\u00e0-\u97f3";
    repo.setWorkingDirectory(wide);
    EXPECT_EQ(repo.getWorkingDirectory(), wide + L"/QIM");
    // The same name spelled as UTF-8 bytes, which shows what actually reached the file system
    // rather than only what the getter returns.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "d\xc3\xa9j\xc3\xa0-\xe9\x9f\xb3" / "QIM"));
}

TEST_F(ConfigRepositoryTest, UnconvertibleDirectoryLeavesStoredOneUnchanged) {
    auto& repo = ConfigRepository::getInstance();
    repo.setWorkingDirectory(utf8ToWide(tmp.path().string()));
    std::wstring bad = L"/x";
    bad.push_back(static_cast<wchar_t>(0xD800));  // a lone surrogate has no UTF-8 form
    try {
        repo.setWorkingDirectory(bad);
        FAIL() << "expected a filesystem error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot convert character sequence"), std::string::npos);
    }
    // The conversion fails before the stored parent is replaced, so the earlier one is still in
    // use.
    EXPECT_EQ(pathFromWide(repo.getWorkingDirectory()), tmp.path() / "QIM");
}

TEST(PathConversion, RoundTripsAndRejectsInvalidUtf8) {
    const std::string text = "a\xc3\xa9\xe9\x9f\xb3\xf0\x9f\x8e\xb5";
    EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
    // The text has characters of 1, 2, 3 and 4 bytes. Four wide units means one per code point,
    // which needs a 32-bit wchar_t; with surrogate pairs the last would take two and the size
    // would be 5.
    EXPECT_EQ(utf8ToWide(text).size(), 4u);
    // In order: a byte that UTF-8 never uses, a sequence cut short, an overlong zero, an encoded
    // surrogate, a code point above U+10FFFF, and a continuation byte with no lead.
    for (const std::string bad : {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
        EXPECT_THROW(utf8ToWide(bad), fs::filesystem_error) << bad;
    }
}
