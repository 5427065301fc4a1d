#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace tolva_test {

// Runs `body` in a fresh run of this test binary: a re-executed child that runs only
// the current test. For cases about the first use of a process-wide singleton, which
// tests run earlier in the same process must not decide. The child exits non-zero
// when `body` recorded a failure; its output then comes with the parent's failure.
// Objects `body` needs cleaned up must live inside it (the child ends with exit()).
inline void inFreshProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace tolva_test
