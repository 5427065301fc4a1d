#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

// Runs a check under a low limit on the address space, so that a size which is not
// bounded makes the check fail instead of swapping the machine.
namespace tolva_test {

// AddressSanitizer reserves terabytes of shadow address space at start-up, so no
// address-space limit can apply to an instrumented process: callers skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceLimitApplies = false;
#else
inline constexpr bool kAddressSpaceLimitApplies = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitApplies = true;
#endif

// 2 GiB above what the process has already mapped (libraries, thread stacks): far
// below what an unbounded size would take.
inline rlim_t lowAddressSpaceLimit() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{2} << 30);
}

// The child's side: limits its address space, runs `check` and ends with its verdict.
[[noreturn]] inline void runUnderLowAddressSpace(const std::function<std::string()>& check) {
    const rlim_t bytes = lowAddressSpaceLimit();
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    std::string seen;
    try {
        seen = check();
    } catch (...) {
        seen = "an exception the check did not expect";
    }
    std::fputs(seen.c_str(), stderr);
    std::_Exit(seen.empty() ? 0 : 1);
}

// Runs `check` in a child process (a death test re-executed from the start, so that
// no thread of this process is forked) whose address space is limited; `check`
// returns "" when it saw what it expected, else what it saw. The limit applies to
// the child alone.
inline void expectUnderLowAddressSpace(const std::function<std::string()>& check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runUnderLowAddressSpace(check), ::testing::ExitedWithCode(0), "");
}

}  // namespace tolva_test
