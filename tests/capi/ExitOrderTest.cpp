// The library's exit gate closes before any teardown of the libraries its sessions
// reach, including teardown that ONNX Runtime registers only once it is first used:
// a probe host watches the order in which the process's exit-time functions run. The
// gate is told from any other function of the library by its address.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capi/MixModels.h"
#include "reporting/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct ExitRun {
    std::string number;  // registration order
    std::string step;    // of the host, when it was registered
    std::string file;    // the object that registered it
    std::string offset;  // of the function in its object, hexadecimal
};

std::vector<ExitRun> runOrder(const fs::path& log) {
    std::istringstream in(tolva_test::readFile(log));
    std::vector<ExitRun> runs;
    for (ExitRun r; std::getline(in, r.number, '\t') && std::getline(in, r.step, '\t') &&
                    std::getline(in, r.file, '\t') && std::getline(in, r.offset);) {
        runs.push_back(r);
    }
    return runs;
}

std::string libraryName(const std::string& file) { return fs::path(file).filename().string(); }

// The offset of the gate's exit handler in the library, from its symbol table.
std::string gateOffset(const std::string& library) {
    const std::string command = "nm --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        const std::string text(line);
        if (text.find("ExitGate") != std::string::npos && text.find("closeAtExit") != std::string::npos) {
            return std::to_string(std::stoull(text.substr(0, text.find(' ')), nullptr, 16));
        }
    }
    return {};
}

// The libraries whose teardown a thread inside a session could meet.
bool isGuarded(const std::string& file) {
    const std::string name = libraryName(file);
    for (const char* lib : {"libonnxruntime", "libopenblas", "libblas", "libgfortran", "libcrypto", "libssl",
                            "libcurl", "libfftw3f", "libresample"}) {
        if (name.starts_with(lib)) return true;
    }
    return false;
}

TEST(ExitOrder, TheGateClosesBeforeEveryTeardownItProtectsRegisteredAtLoadOrLater) {
    tolva_test::TempDir dir;
    const tolva_test::MixModels models = tolva_test::writeMixModels(dir.path(), TOLVA_DEMO_MODEL, TOLVA_MODELS_DIR);
    const fs::path log = dir.path() / "exit-order.log";
    // Reports reach a server, so the HTTP client and TLS library are set up too.
    tolva_test::LoopbackServer server({}, std::nullopt, 16, std::chrono::seconds(60));

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(120);
        std::vector<std::string> args = {TOLVA_EXIT_ORDER_PROBE, TOLVA_AUDIO_FILTER_LIBRARY, log.string(),
                                         server.url()};
        for (const auto& m : models.all()) args.push_back(m);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TOLVA_EXIT_ORDER_PROBE, argv.data());
        _exit(121);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;

    const std::vector<ExitRun> runs = runOrder(log);
    const std::string shipped = libraryName(TOLVA_AUDIO_FILTER_LIBRARY);
    const std::string gateAt = gateOffset(TOLVA_AUDIO_FILTER_LIBRARY);
    ASSERT_FALSE(gateAt.empty()) << "the gate's exit handler is not in the library's symbol table";
    const auto isGate = [&](const ExitRun& r) {
        return libraryName(r.file) == shipped && std::to_string(std::stoull(r.offset, nullptr, 16)) == gateAt;
    };
    size_t gate = runs.size();
    for (size_t i = 0; i < runs.size(); ++i) {
        if (isGate(runs[i])) {
            gate = i;
            break;
        }
    }
    ASSERT_LT(gate, runs.size()) << "the gate's exit handler did not run at exit";

    // What ran at exit, per library, and how much of it ran before the gate closed.
    std::map<std::string, std::pair<int, int>> perLibrary;  // before the gate, in all
    for (size_t i = 0; i < runs.size(); ++i) {
        auto& [before, total] = perLibrary[libraryName(runs[i].file)];
        ++total;
        if (i < gate) ++before;
    }
    for (const auto& [name, counts] : perLibrary) {
        std::cout << name << ": " << counts.second << " exit-time functions, " << counts.first
                  << " before the gate\n";
    }
    EXPECT_GT(perLibrary["libonnxruntime.so.1"].second, 0) << "ONNX Runtime's teardown was not seen";
    for (size_t i = 0; i < gate; ++i) {
        EXPECT_FALSE(isGuarded(runs[i].file))
            << "registration " << runs[i].number << " of " << runs[i].file << " ran before the gate closed";
    }
    // Nothing but the gate is registered while sessions open, run or close: another
    // thread inside a library then would meet that teardown before the gate closed.
    for (const ExitRun& r : runs) {
        EXPECT_FALSE(r.step.starts_with("session") && !isGate(r))
            << "registration " << r.number << " of " << r.file << " (+0x" << r.offset << ") during " << r.step;
    }
}

}  // namespace
