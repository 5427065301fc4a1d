// A host may call exit() at any moment: while its threads open, run and destroy
// sessions, while it registers its server, while large models load, or right after
// its last session is gone. The process must end, without a crash, within the exit's
// bounds, and the usage reports queued before exit began must reach the server.
// Each row runs the host program many times, each time in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capi/MixModels.h"
#include "reporting/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRoundLimit = 30s;  // a round past it hangs
constexpr int kThreads = 12;

enum class Server {
    None,     // the url names a port where nothing listens
    Answers,  // a loopback server answers every report with 204
    Stalls,   // a loopback server takes the connections and never answers
};

struct Row {
    const char* name;
    const char* mode;  // of the host program
    std::vector<std::string> (*models)(const tolva_test::MixModels&, const fs::path& big);
    bool oneBlasThread;
    int rounds;
    std::chrono::microseconds earliest, latest;  // of the exit, after the host's start-up
    Server server;
    std::chrono::milliseconds exitBound;  // from exit() to the end of the process
    std::size_t reports;                  // that must reach the server, per round
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<std::string> mix(const tolva_test::MixModels& m, const fs::path&) { return m.all(); }
std::vector<std::string> native(const tolva_test::MixModels& m, const fs::path&) { return {m.native.string()}; }
std::vector<std::string> big(const tolva_test::MixModels&, const fs::path& b) { return {b.string()}; }

// The exit waits at most 200 ms for frames and destroys, 1 s for the queued reports
// and a load's own bound for loads; the margin is for a machine busy with other tests.
const Row kRows[] = {
    {"MixOneBlasThread", "mix", mix, true, 100, 10ms, 800ms, Server::None, 2500ms, 0},
    {"MixOpenBlasDefault", "mix", mix, false, 100, 10ms, 800ms, Server::None, 2500ms, 0},
    {"DuringOnLoad", "on_load", mix, true, 100, 0ms, 30ms, Server::None, 2500ms, 0},
    // The 64 MB model of 3000 steps loads in about 0.8 s alone and 1.8 s twelve at
    // once: the exit waits for the loads under way, and refuses those that would start.
    {"WhileTwelveThreadsLoadALargeModel", "mix", big, true, 20, 100ms, 900ms, Server::None, 6000ms, 0},
    {"RightAfterTheLastDestroy", "reports", native, true, 20, 0ms, 0ms, Server::Answers, 2500ms, kThreads},
    {"RightAfterTheLastDestroyServerStalled", "reports", native, true, 5, 0ms, 0ms, Server::Stalls, 1600ms, 0},
};

struct Outcome {
    enum Kind { Clean, Crash, Hang, Slow, Other } kind;
    std::string text;  // the status, and for a crash the stack the host printed
    std::chrono::milliseconds exitTook{0};
};

std::chrono::steady_clock::time_point exitStamp(const fs::path& out) {
    const std::string text = tolva_test::readFile(out);
    const auto at = text.find("exit ");
    if (at == std::string::npos) return {};
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(text.substr(at + 5))));
}

Outcome runHost(const fs::path& cwd, const Row& row, const std::vector<std::string>& models, const std::string& url,
                std::chrono::microseconds delay) {
    const auto errors = cwd / "host-stderr.txt";
    const auto output = cwd / "host-stdout.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        if (!freopen(errors.c_str(), "w", stderr) || !freopen(output.c_str(), "w", stdout)) _exit(122);
        if (row.oneBlasThread) {
            setenv("QX_OVERRIDE_OPENBLAS_NUM_THREADS", "1", 1);
            setenv("OPENBLAS_NUM_THREADS", "1", 1);
        } else {
            unsetenv("QX_OVERRIDE_OPENBLAS_NUM_THREADS");
            unsetenv("OPENBLAS_NUM_THREADS");
        }
        std::vector<std::string> args = {TOLVA_EXIT_HOST, TOLVA_AUDIO_FILTER_LIBRARY, row.mode,
                                         std::to_string(kThreads), std::to_string(delay.count()), url};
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
            return {Outcome::Hang, "hung\n" + tolva_test::readFile(errors)};
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto ended = std::chrono::steady_clock::now();
    if (WIFSIGNALED(status)) {
        return {Outcome::Crash, "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                                    ")\n" + tolva_test::readFile(errors)};
    }
    if (WEXITSTATUS(status) != 0) {
        return {Outcome::Other, "exit " + std::to_string(WEXITSTATUS(status)) + "\n" + tolva_test::readFile(errors)};
    }
    const auto stamp = exitStamp(output);
    if (stamp == std::chrono::steady_clock::time_point{}) return {Outcome::Other, "no exit stamp"};
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stamp);
    if (took > row.exitBound) return {Outcome::Slow, "exit took " + std::to_string(took.count()) + " ms", took};
    return {Outcome::Clean, {}, took};
}

class ProcessExit : public ::testing::TestWithParam<Row> {};

TEST_P(ProcessExit, EndsCleanlyWithinItsBoundsAndDeliversTheQueuedReports) {
    const Row& row = GetParam();
    tolva_test::TempDir dir;
    const tolva_test::MixModels mixModels =
        tolva_test::writeMixModels(dir.path() / "models", TOLVA_DEMO_MODEL, TOLVA_MODELS_DIR);
    const fs::path bigModel = dir.path() / "models" / "big" / "noisefilter-a.tiv";
    if (row.models == big) {
        fs::create_directories(bigModel.parent_path());
        tolva_test::writeBytes(bigModel, tolva_test::onnxClassicContainer(TOLVA_MODELS_DIR, "onnx_gate_big.onnx"));
    }
    const std::vector<std::string> models = row.models(mixModels, bigModel);

    std::mt19937 random(20261218);
    std::uniform_int_distribution<long> delays(row.earliest.count(), row.latest.count());
    int counts[5] = {};
    std::string report;
    std::chrono::milliseconds longestExit{0};
    for (int round = 0; round < row.rounds; ++round) {
        const auto delay = std::chrono::microseconds(delays(random));
        std::optional<tolva_test::LoopbackServer> server;
        if (row.server == Server::Answers) {
            server.emplace(std::vector<tolva_test::Reply>{}, std::nullopt, 64, 60s);
        } else if (row.server == Server::Stalls) {
            server.emplace(std::vector<tolva_test::Reply>{tolva_test::Reply::stall()}, std::nullopt, 64, 60s);
        }
        const std::string url = server ? server->url() : "http://127.0.0.1:9";
        Outcome outcome = runHost(dir.path(), row, models, url, delay);
        if (outcome.kind == Outcome::Clean && server && row.reports > 0) {
            server->wait_for_requests(row.reports, 2s);
            const std::size_t got = server->requests().size();
            if (got != row.reports) {
                outcome = {Outcome::Other, std::to_string(got) + " of " + std::to_string(row.reports) +
                                               " reports reached the server", outcome.exitTook};
            }
        }
        longestExit = std::max(longestExit, outcome.exitTook);
        ++counts[outcome.kind];
        if (outcome.kind != Outcome::Clean) {
            report += "round " + std::to_string(round) + " (exit after " + std::to_string(delay.count()) +
                      " us): " + outcome.text + "\n";
        }
    }
    std::cout << row.name << ": " << row.rounds << " rounds, " << counts[Outcome::Clean] << " clean, "
              << counts[Outcome::Crash] << " crash, " << counts[Outcome::Hang] << " hang, " << counts[Outcome::Slow]
              << " slow, " << counts[Outcome::Other] << " other; longest exit " << longestExit.count() << " ms\n";
    EXPECT_EQ(counts[Outcome::Clean], row.rounds) << report;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProcessExit, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
