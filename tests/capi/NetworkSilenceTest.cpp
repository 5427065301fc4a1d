// The shipped library, with ONNX networks loaded, contacts nothing but the report
// url and leaves no file behind in the host's home folder or the temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capi/MixModels.h"
#include "reporting/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Passed to the probe as its last argument, the time it sleeps after both sessions are closed.
constexpr int kLingerSeconds = 15;  // longer than a runtime's delayed background start

std::vector<std::string> linesOf(const fs::path& p) {
    std::istringstream in(tolva_test::readFile(p));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// Starts the probe as a child process, waits for it to end, then judges it by its connection log,
// the requests the server received and the files left on disk.
TEST(NetworkSilence, OnlyTheReportUrlIsContactedAndNoFileIsLeftInHomeOrTmp) {
    tolva_test::TempDir dir;
    // Only `home` is searched at the end. The models, the log and the probe's working folder sit
    // beside it, so they don't count as leftovers.
    const fs::path home = dir.path() / "home";
    const fs::path work = dir.path() / "work";
    fs::create_directories(home);
    fs::create_directories(work);
    const fs::path dfModel = dir.path() / "voicefilter-b.tiv";
    const fs::path classicModel = dir.path() / "noisefilter-a.tiv";
    tolva_test::writeBytes(dfModel, dfnet_test::dfModelContainer(
                                        dfnet_test::ModelShape{},
                                        tolva_test::bytesOfFile(fs::path(TOLVA_MODELS_DIR) / "df_fixture.ort")));
    tolva_test::writeBytes(classicModel, tolva_test::onnxClassicContainer(TOLVA_MODELS_DIR));
    const fs::path log = dir.path() / "network.log";

    tolva_test::LoopbackServer server({}, std::nullopt, 16, std::chrono::seconds(kLingerSeconds + 60));
    const std::vector<std::string> args = {TOLVA_NETWORK_PROBE, work.string(), server.url(), dfModel.string(),
                                           classicModel.string(), std::to_string(kLingerSeconds)};
    // The probe's environment is ours with a new, empty home folder.
    std::vector<std::string> env = {"HOME=" + home.string(), "TOLVA_NETWORK_LOG=" + log.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        // Inherited copies of the two variables are dropped, since a duplicate name would leave it
        // open which value the probe sees.
        if (!var.starts_with("HOME=") && !var.starts_with("TOLVA_NETWORK_LOG=")) env.push_back(var);
    }
    std::vector<char*> argv, envp;
    // The pointers refer to the strings in `args` and `env`, so neither vector may change before
    // the spawn. Both arrays must end in a null pointer.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TOLVA_NETWORK_PROBE, nullptr, nullptr, argv.data(), envp.data()), 0);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLingerSeconds + 120);
    // With WNOHANG, waitpid returns 0 while the probe still runs. The deadline is 15 + 120 = 135
    // seconds, well past the linger time.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie remains.
            waitpid(pid, &status, 0);
            FAIL() << "the probe did not finish";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The probe exits with 2 for bad arguments or folder, 3 when the on-load call fails and 4 when
    // a session can't be created.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;

    const std::vector<std::string> lines = linesOf(log);
    for (const auto& line : lines) {
        EXPECT_FALSE(line.ends_with(" refused")) << line;
    }
    // The interposition works: the usage reports were seen reaching the loopback server.
    const std::string toServer = "connect inet 127.0.0.1:" + std::to_string(server.port()) + " allowed";
    // Without this check an empty log would pass the loop above.
    EXPECT_NE(std::find(lines.begin(), lines.end(), toServer), lines.end()) << tolva_test::readFile(log);
    EXPECT_GE(server.requests().size(), 2u);

    // Even an empty subfolder counts as a failure.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ADD_FAILURE() << "left in the home folder: " << entry.path();
    }
    // The name carries the probe's own pid, so files of other processes don't matter.
    EXPECT_FALSE(fs::exists("/tmp/mat-debug-" + std::to_string(pid) + ".log"));
}
