#pragma once

#include <vector>

#include "containers/Matrix.h"
#include "mlops/layers/mlExt/MlExtLayer.h"

namespace TOLVA::nn {

// Fully connected vector layer y = x W + b with W stored inputs by outputs ([in, out])
// and b of out values. Refers to the matrix and the bias without copying them: the
// caller keeps both alive and unchanged for the layer's lifetime (temporaries are refused).
class TolvaMlLinearExtLayer : public MlExtLayer {
public:
    // A column count other than the bias length is a broken invariant (QimAssertException).
    TolvaMlLinearExtLayer(const Containers::Matrix& weights, const std::vector<float>& bias);
    TolvaMlLinearExtLayer(Containers::Matrix&&, const std::vector<float>&) = delete;
    TolvaMlLinearExtLayer(const Containers::Matrix&, std::vector<float>&&) = delete;
    TolvaMlLinearExtLayer(Containers::Matrix&&, std::vector<float>&&) = delete;

    // input of `in` values (else QimAssertException, output untouched); output, which must
    // be another vector than input, resized to `out` values.
    void forward(const std::vector<float>& input, std::vector<float>& output) const override;

private:
    const Containers::Matrix& weights;
    const std::vector<float>& bias;
};

}  // namespace TOLVA::nn
