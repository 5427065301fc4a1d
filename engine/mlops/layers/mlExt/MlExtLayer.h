#pragma once

#include <memory>
#include <vector>

#include "mlops/layers/mlExt/ExtOperator.h"

namespace TOLVA::nn {

// A vector layer: reads a float vector and writes the caller's output vector, which it
// resizes as needed (so a reused output allocates only when it must grow). Layers keep
// no state between calls.
class MlExtLayer {
public:
    MlExtLayer();
    virtual ~MlExtLayer() = default;

    virtual void forward(const std::vector<float>& input, std::vector<float>& output) const = 0;

protected:
    const std::shared_ptr<ExtOperator> op;
};

}  // namespace TOLVA::nn
