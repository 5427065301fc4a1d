// A working directory that cannot be set up never turns noise cancellation off:
// sessions open and filter without it. Each case runs in a fresh process, as a user
// without root rights when the test runs as root (root passes every permission
// check); where no such user can be taken, a symbolic-link loop stands in for the
// directory without permission, since it stops root as well.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio_filter.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Drops root rights for good; false when the process keeps them.
bool dropRoot() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

// Opens a session of the test processor (output = 2 x input) and filters one frame.
// 0 on success, else the step that failed.
int openAndFilter(const std::string& model) {
    if (audio_filter_on_load(R"({"url":"ws://127.0.0.1:9","token":"t"})") != 0) return 10;
    const std::string options = R"({"modelPath":")" + model + R"(","useFloat":false})";
    void* session = audio_filter_create_v2(16000, 16000, options.c_str(),
                                           R"({"url":"ws://127.0.0.1:9","roomId":"r","roomName":"n",)"
                                           R"("participantIdentity":"pi","participantId":"p","trackId":"t"})");
    if (session == nullptr) return 11;
    std::vector<int16_t> in(160, 100), out(160, 0);
    audio_filter_process_int16_v2(session, in.size(), in.data(), out.size(), out.data());
    audio_filter_destroy(session);
    return out == std::vector<int16_t>(160, 200) ? 0 : 12;
}

struct Case {
    const char* name;
    // Run in the child inside `dir` (its current directory), after the rights are
    // dropped; `unprivileged` tells whether they were.
    std::function<void(const fs::path& dir, bool unprivileged)> spoil;
    // Run in the child once the session has filtered, when set.
    std::function<void(const fs::path& dir)> check = nullptr;
};

class WorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(root_.path(), fs::perms::all);  // every user may pass and write
        model_ = root_.path() / "noisefilter-a.tiv";
        tolva_test::writeFile(model_, "TESTPROC\nscale=2\n");
        fs::permissions(model_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }

    // Runs the case in a fresh run of this binary (so the engine starts there), which
    // opens a session and filters a frame.
    void runFresh(const Case& c) {
        const fs::path dir = root_.path() / c.name;
        fs::create_directory(dir);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        }
        const std::string model = model_.string();
        tolva_test::inFreshProcess([&] {
            ASSERT_EQ(chdir(dir.c_str()), 0);
            const bool unprivileged = dropRoot();
            c.spoil(dir, unprivileged);
            EXPECT_EQ(openAndFilter(model), 0);
            if (c.check) c.check(dir);
        });
    }

    tolva_test::TempDir root_;
    fs::path model_;
};

// A "QIM" that root cannot use either: a link that resolves to itself.
void plantLoop(const fs::path& dir) { fs::create_symlink(dir / "QIM", dir / "QIM"); }

TEST_F(WorkingDirectory, SessionsOpenAndFilterWithoutIt) {
    const Case cases[] = {
        {"deleted", [](const fs::path& dir, bool) { fs::remove(dir); }},
        {"no-search",
         [](const fs::path& dir, bool unprivileged) {
             if (unprivileged) {
                 fs::permissions(dir, fs::perms::none);
             } else {
                 plantLoop(dir);
             }
         }},
        {"qim-mode-000",
         [](const fs::path& dir, bool unprivileged) {
             if (unprivileged) {
                 // As another user would plant it in a shared directory.
                 fs::create_directory(dir / "QIM");
                 fs::permissions(dir / "QIM", fs::perms::none);
             } else {
                 plantLoop(dir);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runFresh(c);
    }
}

// A "QIM" link planted in the host's directory costs only the dump: sessions open and
// filter, and nothing is made at the link's target.
TEST_F(WorkingDirectory, APlantedQimLinkIsNotFollowed) {
    runFresh({"qim-link",
              [](const fs::path& dir, bool) {
                  fs::create_directory(dir / "target");
                  fs::create_directory_symlink(dir / "target", dir / "QIM");
              },
              [](const fs::path& dir) {
                  EXPECT_TRUE(fs::is_symlink(dir / "QIM"));
                  EXPECT_TRUE(fs::is_empty(dir / "target"));
              }});
}

}  // namespace
