// The exit gate: once closed it admits no call, and closing waits for the calls it
// admitted, up to its bound. Closing is for good, so each case runs in a fresh process.
#include "common/ExitGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/FreshProcess.h"

namespace {

namespace ExitGate = TOLVA::COMMON::ExitGate;
using namespace std::chrono_literals;

TEST(ExitGate, ClosingWaitsForTheCallsInsideThenAdmitsNoMore) {
    tolva_test::inFreshProcess([] {
        std::atomic<bool> inside{false}, leaving{false};
        std::thread call([&] {
            const ExitGate::Pass pass;
            ASSERT_TRUE(pass);
            inside = true;
            std::this_thread::sleep_for(100ms);
            leaving = true;  // before the pass is given back
        });
        while (!inside) std::this_thread::yield();
        EXPECT_FALSE(ExitGate::isClosed());
        ExitGate::closeAndWait({60s, 60s, 60s});
        EXPECT_TRUE(leaving) << "closing returned while a call was still inside";
        EXPECT_TRUE(ExitGate::isClosed());
        EXPECT_FALSE(ExitGate::Pass());
        call.join();
    });
}

TEST(ExitGate, ClosingGivesUpWaitingAfterItsBound) {
    tolva_test::inFreshProcess([] {
        std::atomic<bool> inside{false}, release{false};
        std::thread call([&] {
            const ExitGate::Pass pass;
            inside = true;
            while (!release) std::this_thread::sleep_for(1ms);
        });
        while (!inside) std::this_thread::yield();
        ExitGate::closeAndWait({50ms, 50ms, 50ms});  // returns although the call is still inside
        ExitGate::closeAndWait({60s, 60s, 60s});   // closed already: returns at once
        EXPECT_FALSE(ExitGate::Pass());
        release = true;
        call.join();
    });
}

}  // namespace
