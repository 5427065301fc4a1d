/*
 * Stresses TolvaNC from eight threads that each open five sessions in turn, alternating between
 * float and int16, and push twenty frames through each. The threads share one model file and one
 * atomic failure counter, which is checked after all of them have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "lib/tolva/TolvaNC.h"
#include "support/TestProcModels.h"

namespace {

using plugin::tolva::FloatFrame;
using plugin::tolva::Int16Frame;
using plugin::tolva::TolvaNC;

// Threads open, run and close sessions at once: the first openings race for
// engine start-up, and all share the SDK object's registry.
TEST(BridgeConcurrency, SessionsOnManyThreads) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    const std::string path = tolva_test::writeTestModel(dir.path(), "m.tiv", "scale=2\n").string();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const bool useFloat = (t + round) % 2 == 0;
                auto opened = TolvaNC::create(48000, 16000, path, useFloat);
                // Without the early continue, std::get would throw std::bad_variant_access, and an
                // exception leaving a thread function ends the whole test program.
                if (!std::holds_alternative<TolvaNC>(opened)) {
                    ++failures;
                    continue;
                }
                auto& nc = std::get<TolvaNC>(opened);
                for (int frame = 0; frame < 20; ++frame) {
                    if (useFloat) {
                        // A frame lasts 10 ms: 480 samples at 48000 Hz in, 160 at 16000 Hz out.
                        // Doubling 0.25 gives exactly 0.5 in binary, so the strict comparison
                        // holds.
                        std::vector<float> in(480, 0.25f), out(160);
                        if (nc.process(FloatFrame{in, out}) || out[0] != 0.5f) {
                            ++failures;
                        }
                    } else {
                        std::vector<int16_t> in(480, 100), out(160);
                        if (nc.process(Int16Frame{in, out}) || out[0] != 200) {
                            ++failures;
                        }
                    }
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
