#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kVariable = "QX_OVERRIDE_OPENBLAS_NUM_THREADS";
// The count the probe sets before loading the library: not 1, so that a switch
// that does nothing cannot pass for one that sets a single thread.
constexpr int kPreset = 3;

// Runs the probe on the plugin library with the variable unset (nullopt) or set,
// and returns the thread count it printed.
int threadsAfterLoad(const std::optional<std::string>& value) {
    std::vector<std::string> env;
    const std::string prefix = std::string(kVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) {
            env.emplace_back(*e);
        }
    }
    if (value) {
        env.push_back(prefix + *value);
    }
    std::vector<char*> envp;
    for (auto& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char probe[] = TOLVA_BLAS_PROBE;
    char library[] = TOLVA_PLUGIN_TEST_LIBRARY;
    std::string preset = std::to_string(kPreset);
    char* argv[] = {probe, library, preset.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, probe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return -1;
    }
    return std::stoi(text);
}

TEST(BlasSwitch, OnlyExactlyOneSetsASingleThread) {
    ASSERT_EQ(threadsAfterLoad(std::nullopt), kPreset);
    for (const char* value : {"", "0", "2", "01", "1 ", " 1", "true"}) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        EXPECT_EQ(threadsAfterLoad(std::string(value)), kPreset);
    }
    EXPECT_EQ(threadsAfterLoad(std::string("1")), 1);
}

}  // namespace
