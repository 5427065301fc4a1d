#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "blas/TolvaBlas.h"
#include "containers/Matrix.h"
#include "inference/IExecutableNetwork.h"
#include "inference/networks/gru/GruScratch.h"
#include "mlops/layers/mlExt/MlExtLayer.h"

namespace TOLVA::INFER::GRU {

// Shared, read-only half of a vector-based GRU network: its operators over the weight
// record. run() keeps nothing between calls; the recurrent state is the caller's.
class GruExecutableNetworkRuntime : public IExecutableNetworkRuntime {
public:
    GruExecutableNetworkRuntime();
    ~GruExecutableNetworkRuntime() override = default;

    virtual uint64_t GetStateSize() const;
    // The features one run takes: the rows of the matrix that [state | features]
    // enters, less the state (0 when it has fewer rows than that).
    virtual uint64_t GetFeatureCount() const { return 0; }
    // The values one run gives, as the factory's trial run found them (the layers'
    // sizes tell only while they run).
    uint64_t GetOutputCount() const { return outputCount; }
    void SetOutputCount(uint64_t count) { outputCount = count; }
    // One frame: features in `input`, previous state in `state`; leaves the new state in
    // `state` and the result where the runtime's kind puts it. Its temporaries live for
    // this call only.
    void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output) {
        GruScratch scratch;
        run(input, state, output, scratch);
    }
    // The same step with its temporaries in the caller's storage (a network keeps one
    // scratch for its whole life, so its warm steps allocate nothing).
    virtual void run(std::vector<float>& input, std::vector<float>& state, std::vector<float>& output,
                     GruScratch& scratch) = 0;

    // Appends one dense layer per weight matrix and bias vector; the layers refer to
    // both, which must outlive them. Unequal counts are a broken invariant.
    static void initOperators(const std::vector<Containers::Matrix>& weights,
                              const std::vector<std::vector<float>>& biases,
                              std::vector<std::shared_ptr<nn::MlExtLayer>>& layers);

protected:
    // What a gate over [state | features] with `rows` input rows leaves for the features.
    uint64_t featuresBehindState(uint64_t rows) const { return rows > stateSize ? rows - stateSize : 0; }

    uint64_t stateSize = 0;
    uint64_t outputCount = 0;
    std::shared_ptr<BLAS::TolvaBlas> blas;
};

}  // namespace TOLVA::INFER::GRU
