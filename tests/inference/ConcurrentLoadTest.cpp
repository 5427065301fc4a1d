/*
 * Stresses weight sharing in the engine singleton by loading and dropping networks from eight
 * threads at once. Each thread records the address of the weight behind every network it gets, and
 * after all threads have joined, each model must have exactly one address.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "FakeNetworks.h"
#include "inference/InferenceEngine.h"
#include "tivbuild/WeightWriter.h"

using namespace TOLVA::INFER;

// Many threads load the same few models at once while dropping networks: every load
// succeeds, and all loads of one model see the one weight that was stored first.
TEST(InferenceEngineConcurrency, ConcurrentLoadsShareOneWeightPerModel) {
    constexpr int kThreads = 8;
    constexpr int kLoads = 60;
    const std::string uids[] = {"c0", "c1", "c2"};
    std::mutex mutex;
    std::map<std::string, std::set<const Weight*>> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::shared_ptr<IExecutableNetwork>> held;
            for (int i = 0; i < kLoads; ++i) {
                // The offset by t spreads the threads over the models: at i = 0, threads 0, 3 and
                // 6 all load c0 while 1, 4 and 7 load c1.
                const std::string& uid = uids[(t + i) % 3];
                auto c = std::make_shared<ExecutableNetworkConfiguration>();
                c->fileUid = uid;
                // Each load brings its own blob, so a shared weight can't come from a shared blob
                // pointer.
                c->modelBlob = std::make_shared<std::vector<uint8_t>>(
                    tolva_tools::WeightWriter().addString("Version", "0.0.7").bytes());
                auto network = InferenceEngine::getInstance().loadNetwork(c);
                ASSERT_TRUE(network);
                {
                    // The lock covers only the set, leaving the loads themselves free to overlap.
                    std::lock_guard<std::mutex> lock(mutex);
                    seen[uid].insert(fake_networks::weightOf(network));
                }
                // At i = 3 this drops the networks from loads 0, 1 and 2, so releases mix with
                // loads on other threads.
                if (i % 3 == 0) held.clear();
                held.push_back(std::move(network));
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& uid : uids) {
        EXPECT_EQ(seen[uid].size(), 1u) << uid;
    }
}
