// The exit gate: once closed it admits no call, and closing waits for the calls it
// admitted, each kind up to its own bound, and for the final work. Closing is for
// good, so each case runs in a fresh process.
#include "common/ExitGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/FreshProcess.h"

namespace {

namespace ExitGate = TOLVA::COMMON::ExitGate;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long closing took while one call of `work` stayed inside for `inside`, or until
// closing returned.
Clock::duration closeWithACallInside(ExitGate::Work work, Clock::duration inside, const ExitGate::Bounds& bounds) {
    std::atomic<bool> entered{false}, closed{false};
    std::thread call([&] {
        const ExitGate::Pass pass(work);
        EXPECT_TRUE(pass);
        entered = true;
        const auto until = Clock::now() + inside;
        while (!closed && Clock::now() < until) std::this_thread::sleep_for(1ms);
    });
    while (!entered) std::this_thread::yield();
    const auto start = Clock::now();
    ExitGate::closeAndWait(bounds);
    const auto took = Clock::now() - start;
    closed = true;
    call.join();
    return took;
}

TEST(ExitGate, ClosingWaitsForTheCallsInsideThenAdmitsNoMore) {
    for (const auto work : {ExitGate::Work::Short, ExitGate::Work::Load}) {
        tolva_test::inFreshProcess([work] {
            EXPECT_GE(closeWithACallInside(work, 100ms, {60s, 60s, 60s}), 90ms)
                << "closing returned while a call was still inside";
            EXPECT_TRUE(ExitGate::isClosed());
            EXPECT_FALSE(ExitGate::Pass(ExitGate::Work::Short));
            EXPECT_FALSE(ExitGate::Pass(ExitGate::Work::Load));
            const auto start = Clock::now();
            ExitGate::closeAndWait({60s, 60s, 60s});  // closed already: returns at once
            EXPECT_LT(Clock::now() - start, 1s);
        });
    }
}

// A load is waited for past the short bound, up to its own; a short call is not.
TEST(ExitGate, EachKindOfCallIsWaitedForUpToItsOwnBound) {
    tolva_test::inFreshProcess([] {
        const auto took = closeWithACallInside(ExitGate::Work::Load, 60s, {50ms, 400ms, 0ms});
        EXPECT_GE(took, 390ms);
        EXPECT_LT(took, 5s);
    });
    tolva_test::inFreshProcess([] {
        const auto took = closeWithACallInside(ExitGate::Work::Short, 1s, {50ms, 60s, 0ms});
        EXPECT_GE(took, 45ms);
        EXPECT_LT(took, 900ms);
    });
}

// Host threads that keep calling after exit began are refused without being counted:
// they cannot hold the exit up, however often they call.
TEST(ExitGate, RefusedCallsDoNotHoldTheExit) {
    tolva_test::inFreshProcess([] {
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int i = 0; i < 12; ++i) {
            callers.emplace_back([&stop] {
                while (!stop.load(std::memory_order_relaxed)) {
                    const ExitGate::Pass pass(ExitGate::Work::Load);
                }
            });
        }
        std::this_thread::sleep_for(20ms);
        const auto start = Clock::now();
        ExitGate::closeAndWait({5s, 5s, 0ms});
        const auto took = Clock::now() - start;
        stop = true;
        for (auto& c : callers) c.join();
        EXPECT_LT(took, 2s) << "refused calls held the exit";
    });
}

std::atomic<Clock::rep> g_deadline{0};
std::atomic<bool> g_done{false};

// The final work starts when the gate closes, with the time it has, and the gate waits
// until it is done, or until that time has passed.
TEST(ExitGate, ClosingStartsTheFinalWorkAndWaitsForItUpToItsBound) {
    for (const bool finishes : {true, false}) {
        tolva_test::inFreshProcess([finishes] {
            ExitGate::setFinalWork({[](Clock::time_point deadline) noexcept {
                                        g_deadline = deadline.time_since_epoch().count();
                                    },
                                    []() noexcept { return g_done.load(); }});
            std::thread worker([finishes] {
                while (g_deadline.load() == 0) std::this_thread::yield();
                if (!finishes) return;
                std::this_thread::sleep_for(100ms);
                g_done = true;
            });
            const auto start = Clock::now();
            ExitGate::closeAndWait({0ms, 0ms, 400ms});
            const auto took = Clock::now() - start;
            worker.join();
            const auto deadline = Clock::time_point(Clock::duration(g_deadline.load()));
            EXPECT_GE(deadline - start, 390ms);
            EXPECT_LE(deadline - start, 410ms);
            if (finishes) {
                EXPECT_TRUE(g_done.load());
                EXPECT_GE(took, 90ms);
                EXPECT_LT(took, 390ms);
            } else {
                EXPECT_GE(took, 390ms);
                EXPECT_LT(took, 5s);
            }
        });
    }
}

}  // namespace
