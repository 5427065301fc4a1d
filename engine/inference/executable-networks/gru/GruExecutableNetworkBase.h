#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "inference/IExecutableNetwork.h"
#include "inference/networks/gru/GruScratch.h"

namespace TOLVA::INFER::GRU {

// A GRU network over float vectors: owns its input, output and state buffers and its
// ports ("Input"/"State" in, "Output"/"State" out). Both State ports point at the one
// state buffer, so the state a run leaves is the one the next run reads. The Input port
// is dynamic ([1, -1]) until the caller reshapes it to [1, n] before writing n features.
class GruExecutableNetworkBase : public IExecutableNetwork {
public:
    explicit GruExecutableNetworkBase(uint64_t stateSize);
    ~GruExecutableNetworkBase() override = default;
    GruExecutableNetworkBase(const GruExecutableNetworkBase&) = delete;
    GruExecutableNetworkBase& operator=(const GruExecutableNetworkBase&) = delete;

    std::vector<Tensor>& getInputs() override;
    std::vector<Tensor>& getOutputs() override;
    // Only this network's own "Input" or "Output" port object, to [d0, d1] with a
    // non-negative product n: stores the dims and resizes the input buffer to n floats.
    void reshapeTensor(const Tensor& tensor, const std::vector<long>& dims) override;
    void evaluate() override = 0;
    // Zeroes every buffer, keeping lengths and ports.
    void reset() override;
    // The features its runtime takes (the Input port reads [1, -1] between runs).
    std::optional<size_t> fixedInputCount() const override { return featureCount; }
    // The values a run writes to the Output port, which reads [1, -1] before the first.
    std::optional<size_t> fixedOutputCount() const override { return outputCount; }

    // Re-points the ports at the current buffers; the Output port's dims follow `output`.
    virtual void validateTensorsData();
    virtual Tensor getInputTensor();
    virtual Tensor getOutputTensor();
    virtual Tensor getStateTensor();

protected:
    // The common tail of evaluate() after the runtime ran: input sized to k floats,
    // Input port dynamic again, ports re-pointed.
    void finishEvaluate(size_t k);
    // Runs the runtime; when it fails, the input buffer gets back the length the ports
    // describe and every port is re-pointed (the runtime may have moved the buffers),
    // so a caller's next write lands in this network's memory.
    template <typename Runtime>
    void runGuarded(Runtime& runtime) {
        const size_t length = input.size();
        try {
            runtime.run(input, state, output, scratch);
        } catch (...) {
            input.resize(length);
            validateTensorsData();
            throw;
        }
    }
    static void* bufferOf(std::vector<float>& buffer);

    std::vector<float> input;
    std::vector<float> output;
    std::vector<float> state;
    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    // The runtime's working vectors for this network's steps (the runtime itself is
    // shared and keeps none).
    GruScratch scratch;
    std::vector<long> reshapeDims;
    // Set by the kinds whose Input port stays open; the fixed-size kinds' ports tell.
    std::optional<size_t> featureCount;
    std::optional<size_t> outputCount;
};

}  // namespace TOLVA::INFER::GRU
