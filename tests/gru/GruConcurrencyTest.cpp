/*
 * Runs four layer-norm networks at the same time over one runtime and requires each to reproduce,
 * float for float, what an equally seeded network gave when driven by itself. The first create
 * fills the slot and the later ones take their runtime from it, so whatever one frame leaves for
 * the next has to live in the network, not in the runtime.
 */
#include <gtest/gtest.h>

#include <thread>

#include "GruModels.h"
#include "inference/networks/GruExecutableNetworkFactory.h"

// Networks on one shared runtime, driven from several threads at once, give exactly
// the results each gives alone.
using namespace gru_test;
using namespace TOLVA::INFER;

namespace {

std::vector<float> drive(IExecutableNetwork& network, uint32_t seed) {
    Random rnd(seed);
    std::vector<float> outputs;
    for (int frame = 0; frame < 200; ++frame) {
        const auto features = rnd.values(2, 2.0f);
        network.reshapeTensor(network.getInputs()[0], {1, 2});
        std::copy(features.begin(), features.end(), static_cast<float*>(network.getInputs()[0].data));
        network.evaluate();
        // Copied out before the next evaluate writes this port again; 200 frames of 4 outputs give
        // 800 floats.
        const auto& out = network.getOutputs()[0];
        const auto* p = static_cast<const float*>(out.data);
        outputs.insert(outputs.end(), p, p + out.info.dims[1]);
    }
    return outputs;
}

}  // namespace

TEST(GruConcurrency, NetworksSharingARuntimeRunOnSeveralThreads) {
    auto model = ModifyModel::make(70, 2, true);
    model.version = "0.0.6";
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    constexpr int kThreads = 4;
    std::vector<std::shared_ptr<IExecutableNetwork>> networks;
    std::vector<std::vector<float>> alone;
    for (int i = 0; i < kThreads; ++i) {
        networks.push_back(GruExecutableNetworkFactory::create({}, weight.get(), GRU::LayerNorm, slot));
        auto single = GruExecutableNetworkFactory::create({}, weight.get(), GRU::LayerNorm, slot);
        alone.push_back(drive(*single, static_cast<uint32_t>(i)));
    }
    // Sized before any thread starts, so each thread assigns only its own element and the vector
    // does not reallocate under them.
    std::vector<std::vector<float>> together(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { together[i] = drive(*networks[i], static_cast<uint32_t>(i)); });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(together[i], alone[i]) << i;
}
