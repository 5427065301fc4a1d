/*
 * Runs one network and one pair of dense and sigmoid layers from several threads and compares each
 * result with one computed beforehand on a single thread. The layers are shared and const, while
 * inputs are read by one thread each and output buffers are local to a thread. Results must be
 * exactly equal, since the same operations on the same input leave no room for a tolerance.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "MlopsTestSupport.h"
#include "containers/Matrix.h"
#include "mlops/layers/Activations.h"
#include "mlops/layers/Linear.h"
#include "mlops/layers/Sequential.h"
#include "mlops/layers/mlExt/SigmoidExt.h"
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

using namespace mlops_test;
using TOLVA::Containers::Matrix;

// Layers hold no per-call state: one set of layers serves several threads at once, each
// with its own input and output, and every thread gets the single-threaded result.
TEST(LayerConcurrency, SharedLayersServeManyThreads) {
    // Weights are [outputs, inputs], so the network maps 8 values to 16 and then to 4.
    const Tensor w1 = randomTensor({16, 8}, 161);
    const Tensor b1 = randomTensor({16}, 162);
    const Tensor w2 = randomTensor({4, 16}, 163);
    const Tensor b2 = randomTensor({4}, 164);
    const TOLVA::nn::Sequential net({std::make_shared<TOLVA::nn::Linear>(w1, b1), std::make_shared<TOLVA::nn::Relu>(),
                                     std::make_shared<TOLVA::nn::Linear>(w2, b2),
                                     std::make_shared<TOLVA::nn::Sigmoid>()});
    // Here the input size comes first: 8 inputs and 5 outputs, with one bias per output.
    const Matrix m(8, 5, randomTensor({40}, 165).data());
    const std::vector<float> bias = randomTensor({5}, 166).data();
    const TOLVA::nn::TolvaMlLinearExtLayer dense(m, bias);
    const TOLVA::nn::SigmoidExt sigmoid;

    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<Tensor> inputs;
    std::vector<std::vector<float>> expectedNet;
    std::vector<std::vector<float>> expectedDense;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets a seed of its own, so a result that leaks from one thread to another
        // shows up as a mismatch.
        inputs.push_back(randomTensor({8}, 170 + t));
        expectedNet.push_back(net.forward(inputs.back()).data());
        std::vector<float> hidden;
        std::vector<float> out;
        dense.forward(inputs.back().data(), hidden);
        sigmoid.forward(hidden, out);
        expectedDense.push_back(out);
    }

    // One int per thread: distinct elements can be written concurrently without a lock, and they
    // are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Reused in all rounds, so each forward call must replace what the previous round left
            // there.
            std::vector<float> hidden;
            std::vector<float> out;
            for (int r = 0; r < kRounds; ++r) {
                if (net.forward(Tensor(inputs[t])).data() != expectedNet[t]) {
                    ++mismatches[t];
                }
                dense.forward(inputs[t].data(), hidden);
                sigmoid.forward(hidden, out);
                if (out != expectedDense[t]) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}
