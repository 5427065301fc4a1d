/*
 * Runs the noise-cancellation processor as a float session over an in-memory network, with no
 * model inference. The session's factory builds a processor on an engine set whose deep-filter
 * type supplies that network. The caller writes features and the previous state into the network's
 * input ports, calls evaluate and reads mask, coefficients and new state from the outputs. The
 * network does not copy its new state back to its input, so carrying it between frames is the
 * caller's part.
 */
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/frame_processors/nc/NcEngines.h"
#include "audio/frame_processors/nc/NoiseCancellationProcessor.h"
#include "dfnet/DfModelContainer.h"
#include "inference/IExecutableNetwork.h"
#include "ncproc/NcSessionRig.h"
#include "sdk/InheritedLambda.h"

// The deep-filter engine inside the product's noise-cancellation processor, over a
// small network whose recurrent state follows its input: whatever reaches the
// features stays in the state for good.
namespace dfnet_test {

namespace NCD = TOLVA::Audio::NoiseCancellation;

// The ports are views into buffers this object owns, so they are usable only while it lives.
class StatefulDfNetwork : public TOLVA::INFER::IExecutableNetwork {
public:
    // At most 2 * ndDf, since evaluate reads this many values from the second input.
    static constexpr size_t kState = 4;

    explicit StatefulDfNetwork(const ModelShape& s) : shape(s) {
        // Port order is a contract with evaluate: 0 is the per-bin input, 1 the real and imaginary
        // pairs, 2 the state. The outputs match it with mask, coefficients and new state.
        add(inputs, inStore, {s.bins(), 2 * s.ndDf, kState});
        add(outputs, outStore, {s.bins(), 2 * s.dfOrder * s.numFreqs, kState});
    }

    std::vector<TOLVA::INFER::Tensor>& getInputs() override { return inputs; }
    std::vector<TOLVA::INFER::Tensor>& getOutputs() override { return outputs; }
    void reshapeTensor(const TOLVA::INFER::Tensor&, const std::vector<long>&) override {}
    void reset() override {}

    void evaluate() override {
        const auto& logs = inStore[0];
        const auto& cplx = inStore[1];
        auto& state = outStore[2];
        // Half the old state plus a hundredth of the input: 2.0 with an input of 100 gives 1 + 1 =
        // 2.0. The mask and the filter below read this new state, so it has to be computed first.
        for (size_t i = 0; i < kState; ++i) state[i] = 0.5f * inStore[2][i] + 0.01f * cplx[i];
        for (size_t k = 0; k < logs.size(); ++k) {
            // The logistic curve keeps the mask between 0 and 1; zero input and zero state give
            // 0.5.
            outStore[0][k] = 1.0f / (1.0f + std::exp(-(logs[k] / 40.0f + state[k % kState])));
        }
        // The filter passes the current frame, weighted by the state.
        std::fill(outStore[1].begin(), outStore[1].end(), 0.0f);
        for (size_t j = 0; j < shape.numFreqs; ++j) {
            // Values are interleaved, so the even index sets the real part and the imaginary part
            // stays 0. A state of 2.0 gives a weight of 1.2.
            outStore[1][2 * ((shape.dfOrder - 1) * shape.numFreqs + j)] = 1.0f + 0.1f * state[j % kState];
        }
    }

private:
    static void add(std::vector<TOLVA::INFER::Tensor>& ports, std::vector<std::vector<float>>& store,
                    const std::vector<size_t>& counts) {
        // Room for the whole list is made up front, so adding a buffer does not move the earlier
        // ones whose data the ports already point to.
        store.reserve(counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            store.emplace_back(counts[i], 0.0f);
            ports.push_back(TOLVA::INFER::Tensor{
                store.back().data(),
                TOLVA::INFER::TensorInfo{"port" + std::to_string(i), {1, static_cast<long>(counts[i])},
                                         TOLVA::INFER::TensorPrecision::Float32, TOLVA::INFER::TensorLayout::NC}});
        }
    }

    ModelShape shape;
    std::vector<TOLVA::INFER::Tensor> inputs, outputs;
    std::vector<std::vector<float>> inStore, outStore;
};

// The product's deep-filter engine, each with a stateful network of its own.
struct StatefulDeepFilter : NCD::DfProcessor {
    // The factory ignores the configuration it is given and makes a new network of the default
    // shape on each call.
    StatefulDeepFilter(const TOLVA::Audio::StreamDescriptor& d, const NCD::Configuration& c)
        : DfProcessor(d, c, [](const std::shared_ptr<TOLVA::INFER::ExecutableNetworkConfiguration>&) {
              return std::make_shared<StatefulDfNetwork>(ModelShape{});
          }) {}
};

// Redeclaring the alias hides the inherited name at compile time; no virtual call is involved.
struct StatefulDfEngines : NCD::NcEngines {
    using DeepFilter = StatefulDeepFilter;
};

// A float session of the product's processor on the deep-filter engine with a
// stateful network.
inline std::unique_ptr<ncproc_test::FloatNcSession> statefulDfSession(const std::vector<uint8_t>& bytes,
                                                                      TOLVA::Audio::SamplingRate rate) {
    using RH = ncproc_test::FloatNcSession::RH;
    return std::make_unique<ncproc_test::FloatNcSession>(
        bytes, rate, [](const auto& descriptor, const auto& config, auto supplier, auto handler) {
            return std::make_shared<NCD::Processor<float, RH, StatefulDfEngines>>(descriptor, config,
                                                                                  std::move(supplier),
                                                                                  std::move(handler));
        });
}

}  // namespace dfnet_test
