// A host may call exit() while its audio threads are still opening, running and
// destroying sessions: the process must end, and end without a crash, whatever model
// the sessions run and however many threads OpenBLAS keeps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capi/MixModels.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Enough that an exit which does not wait for the calls inside (about 2 exits in 100
// crashed so) fails the test.
constexpr int kRounds = 100;
constexpr int kThreads = 12;
constexpr auto kRoundLimit = std::chrono::seconds(30);  // a round past it hangs

struct Outcome {
    enum Kind { Clean, Crash, Hang, Other } kind;
    std::string text;  // the status, and for a crash the stack the host printed
};

// One run of the host program, exiting after `delayMs`, with one OpenBLAS thread or
// OpenBLAS's default.
Outcome runHost(const fs::path& cwd, const std::vector<std::string>& models, int delayMs, bool oneBlasThread) {
    const auto errors = cwd / "host-stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        if (!freopen(errors.c_str(), "w", stderr)) _exit(122);
        if (oneBlasThread) {
            setenv("QX_OVERRIDE_OPENBLAS_NUM_THREADS", "1", 1);
            setenv("OPENBLAS_NUM_THREADS", "1", 1);
        } else {
            unsetenv("QX_OVERRIDE_OPENBLAS_NUM_THREADS");
            unsetenv("OPENBLAS_NUM_THREADS");
        }
        std::vector<std::string> args = {TOLVA_EXIT_HOST, TOLVA_AUDIO_FILTER_LIBRARY, std::to_string(kThreads),
                                         std::to_string(delayMs)};
        args.insert(args.end(), models.begin(), models.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TOLVA_EXIT_HOST, argv.data());
        _exit(121);
    }
    if (pid < 0) return {Outcome::Other, "fork failed"};
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRoundLimit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {Outcome::Hang, "hung at exit\n" + tolva_test::readFile(errors)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) {
        return {Outcome::Crash, "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                                    ")\n" + tolva_test::readFile(errors)};
    }
    if (WEXITSTATUS(status) == 0) return {Outcome::Clean, {}};
    return {Outcome::Other, "exit " + std::to_string(WEXITSTATUS(status)) + "\n" + tolva_test::readFile(errors)};
}

class ProcessExit : public ::testing::TestWithParam<bool> {};

TEST_P(ProcessExit, HostExitsWhileTwelveThreadsRunNativeOnnxAndDeepFilterSessions) {
    const bool oneBlasThread = GetParam();
    tolva_test::TempDir dir;
    const tolva_test::MixModels models =
        tolva_test::writeMixModels(dir.path() / "models", TOLVA_DEMO_MODEL, TOLVA_MODELS_DIR);

    // Exit at moments spread from the first sessions' start-up to long-running ones.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delays(10, 800);
    int counts[4] = {};
    std::string report;
    for (int round = 0; round < kRounds; ++round) {
        const int delayMs = delays(random);
        const Outcome outcome = runHost(dir.path(), models.all(), delayMs, oneBlasThread);
        ++counts[outcome.kind];
        if (outcome.kind != Outcome::Clean) {
            report += "round " + std::to_string(round) + " (exit after " + std::to_string(delayMs) +
                      " ms): " + outcome.text + "\n";
        }
    }
    std::cout << (oneBlasThread ? "one BLAS thread" : "OpenBLAS's default threads") << ": " << kRounds
              << " rounds, " << counts[Outcome::Clean] << " clean, " << counts[Outcome::Crash] << " crash, "
              << counts[Outcome::Hang] << " hang, " << counts[Outcome::Other] << " other\n";
    EXPECT_EQ(counts[Outcome::Clean], kRounds) << report;
}

INSTANTIATE_TEST_SUITE_P(BlasThreads, ProcessExit, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OneBlasThread" : "OpenBlasDefault"; });

}  // namespace
