#pragma once

#include "mlops/layers/Layer.h"

// Element-wise activation layers. forward(Tensor&&) works in place on the argument and
// moves it into the result; forward(const Tensor&) works on a copy.
namespace TOLVA::nn {

class Sigmoid : public Layer {
public:
    Tensor forward(Tensor&& x) const override;
    Tensor forward(const Tensor& x) const override;
};

class Relu : public Layer {
public:
    Tensor forward(Tensor&& x) const override;
    Tensor forward(const Tensor& x) const override;
};

class Tanh : public Layer {
public:
    Tensor forward(Tensor&& x) const override;
    Tensor forward(const Tensor& x) const override;
};

}  // namespace TOLVA::nn
