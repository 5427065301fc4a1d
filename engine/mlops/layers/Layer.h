#pragma once

#include "blas/Tensor.h"

namespace TOLVA::nn {

using BLAS::Tensor;

// A tensor layer: maps one tensor to a new tensor. Layers keep no state between calls,
// so one layer may serve several threads, each with its own tensors.
class Layer {
public:
    virtual ~Layer() = default;

    // Layers that can work in place on an rvalue override this; the default only reads it.
    virtual Tensor forward(Tensor&& x) const;
    virtual Tensor forward(const Tensor& x) const = 0;
};

}  // namespace TOLVA::nn
