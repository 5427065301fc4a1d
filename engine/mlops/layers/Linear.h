#pragma once

#include "blas/TolvaBlas.h"
#include "mlops/layers/Layer.h"

namespace TOLVA::nn {

// Fully connected layer y = W x + b with W [out, in] and b [out], or no bias when the
// bias tensor is empty. Refers to both tensors without copying them: the caller keeps
// them alive and unchanged for the layer's lifetime (temporaries are refused).
class Linear : public Layer {
public:
    // Throws QimException for a weight that is not 2-D, or a non-empty bias that is not
    // 1-D or whose length is not the weight's row count.
    Linear(const Tensor& weight, const Tensor& bias);
    Linear(Tensor&&, const Tensor&) = delete;
    Linear(const Tensor&, Tensor&&) = delete;
    Linear(Tensor&&, Tensor&&) = delete;

    using Layer::forward;
    // input [in] or [1, in].
    Tensor forward(const Tensor& x) const override;
    // The same for one vector of n floats into out (the weight's row count), through the
    // caller's maths handle, without allocating.
    void forwardInto(const float* x, size_t n, float* out, const BLAS::TolvaBlas& blas) const;
    size_t outputSize() const { return weight.getShape()[0]; }

private:
    const Tensor& weight;
    const Tensor& bias;
};

}  // namespace TOLVA::nn
