#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "inference/InferenceTensor.h"

namespace TOLVA::INFER {

// The expensive, read-only half of a network (weights, operators, a session), shared
// by every network of one model and device.
class IExecutableNetworkRuntime {
public:
    virtual ~IExecutableNetworkRuntime() = default;
};

// A loaded network with its own port buffers and recurrent state. Used from one
// thread at a time; it holds no lock.
class IExecutableNetwork {
public:
    virtual ~IExecutableNetwork() = default;
    virtual std::vector<Tensor>& getInputs() = 0;
    virtual std::vector<Tensor>& getOutputs() = 0;
    // New dimensions for one of this network's own ports; its data and dims change.
    virtual void reshapeTensor(const Tensor& port, const std::vector<long>& dims) = 0;
    virtual void evaluate() = 0;
    virtual void reset() = 0;
    // The number of values one evaluation reads from the first input port when the
    // network fixes it although the port's dims leave it open (a native network's
    // follows from its weights); nullopt when the port's dims tell.
    virtual std::optional<size_t> fixedInputCount() const { return std::nullopt; }
    // The same for the first output port: the values one evaluation writes there when
    // the network fixes their number (a native network's follows from its weights).
    virtual std::optional<size_t> fixedOutputCount() const { return std::nullopt; }
};

}  // namespace TOLVA::INFER
