#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"
#include "inference/InferenceTensor.h"
#include "inference/onnxruntime/OrtApi.h"

namespace TOLVA::INFER {

// An ONNX Runtime session made from the model bytes in memory, shared read-only by
// the networks of one model and device. Keeps neither the configuration nor the
// bytes. Fails with QimRuntimeErrorException "Model blob is nullptr" without bytes;
// every failure ONNX Runtime reports is thrown as Ort::Exception with its message.
class OnnxExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    explicit OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration);
    ~OnnxExecutableNetworkRuntime() override;

    OnnxExecutableNetworkRuntime(const OnnxExecutableNetworkRuntime&) = delete;
    OnnxExecutableNetworkRuntime& operator=(const OnnxExecutableNetworkRuntime&) = delete;

    size_t GetInputCount() const;
    size_t GetOutputCount() const;
    // Name, dimensions (open ones below 1) and precision of one declared port; an
    // element type without a precision throws std::out_of_range.
    TensorInfo GetTensorInfo(bool isInput, size_t index) const;
    // A tensor of the port's own element type, allocated by the default allocator.
    Ort::Value CreateTensor(bool isInput, size_t index, const long* shape, size_t count) const;
    // A tensor of the element type of `precision` (std::out_of_range when it has none).
    Ort::Value CreateTensor(const long* shape, size_t count, TensorPrecision precision) const;
    void* GetTensorMutableData(Ort::Value& value) const;
    std::vector<long> GetShape(const Ort::Value& value) const;
    // The same into dims, reusing its storage.
    void GetShape(const Ort::Value& value, std::vector<long>& dims) const;
    TensorPrecision GetElementType(const Ort::Value& value) const;
    // Runs the session; returns as many values as `outputValues` holds, allocated by
    // ONNX Runtime for this run (the contents of `outputValues` are not passed).
    std::vector<Ort::Value> Run(const std::vector<const char*>& inputNames, const std::vector<Ort::Value>& inputValues,
                                const std::vector<const char*>& outputNames,
                                const std::vector<Ort::Value>& outputValues) const;
    // Runs the session into `outputValues` (one per output name): an output that holds
    // a value is written in place, and the run fails when it is not of the shape the
    // run produces; an empty one receives a value that ONNX Runtime allocates.
    void RunInto(const std::vector<const char*>& inputNames, const std::vector<Ort::Value>& inputValues,
                 const std::vector<const char*>& outputNames, std::vector<Ort::Value>& outputValues) const;

private:
    struct SessionRelease {
        void operator()(OrtSession* s) const { Ort::GetApi().ReleaseSession(s); }
    };

    // ONNX Runtime registers exit-time teardown of its own when it first meets what a
    // model needs: while a model new to the process settles (from its session's
    // creation to its first run), the exit gate moves before it after each step.
    void exitGateAfterStep() const;

    std::unique_ptr<OrtSession, SessionRelease> session;
    OrtAllocator* allocator = nullptr;  // ONNX Runtime's default allocator; not owned
    mutable std::atomic<bool> settling{false};
};

}  // namespace TOLVA::INFER
