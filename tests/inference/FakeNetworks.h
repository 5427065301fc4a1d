#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "inference/IExecutableNetwork.h"
#include "inference/networks/GruNetworkType.h"
#include "inference/weights/Weight.h"

// A stand-in network family for the inference engine's tests: it defines the GRU
// network factory and the ONNX classes that the engine calls, and records what the
// engine hands them.
namespace fake_networks {

struct GruRuntime : TOLVA::INFER::IExecutableNetworkRuntime {
    GruRuntime(const TOLVA::INFER::Weight* w, TOLVA::INFER::GRU::NetworkType t) : weight(w), type(t) {}
    const TOLVA::INFER::Weight* weight;
    TOLVA::INFER::GRU::NetworkType type;
};

// One port "Input" with a buffer of its own.
class Network : public TOLVA::INFER::IExecutableNetwork {
public:
    explicit Network(std::shared_ptr<TOLVA::INFER::IExecutableNetworkRuntime> runtime);

    std::vector<TOLVA::INFER::Tensor>& getInputs() override { return inputs; }
    std::vector<TOLVA::INFER::Tensor>& getOutputs() override { return outputs; }
    void reshapeTensor(const TOLVA::INFER::Tensor&, const std::vector<long>&) override {}
    void evaluate() override {}
    void reset() override {}

    const std::shared_ptr<TOLVA::INFER::IExecutableNetworkRuntime>& runtime() const { return runtimeRef; }

private:
    std::shared_ptr<TOLVA::INFER::IExecutableNetworkRuntime> runtimeRef;
    std::vector<float> buffer;
    std::vector<TOLVA::INFER::Tensor> inputs;
    std::vector<TOLVA::INFER::Tensor> outputs;
};

// Counters of runtimes built since the process started.
std::atomic<int>& gruRuntimesBuilt();
std::atomic<int>& onnxRuntimesBuilt();

// The runtime behind a network of either fake kind.
const TOLVA::INFER::IExecutableNetworkRuntime* runtimeOf(const std::shared_ptr<TOLVA::INFER::IExecutableNetwork>& n);
// The weight the GRU runtime behind a network was built from.
const TOLVA::INFER::Weight* weightOf(const std::shared_ptr<TOLVA::INFER::IExecutableNetwork>& n);

}  // namespace fake_networks
