/*
 * Connects each activation layer to a function that changes a tensor in place, passed as a
 * template argument. Rvalues go through inPlace and reuse the argument; const references go
 * through onCopy, which leaves the caller's tensor unchanged.
 */
#include "mlops/layers/Activations.h"

#include <utility>

#include "mlops/functional/native/Activations.h"

namespace TOLVA::nn {

namespace {

template <void (*Op)(Tensor&)>
Tensor inPlace(Tensor&& x) {
    Op(x);
    // x has a name and so is an lvalue here; std::move lets the result take over its contents.
    return std::move(x);
}

template <void (*Op)(Tensor&)>
Tensor onCopy(const Tensor& x) {
    Tensor y(x);
    Op(y);
    return y;
}

}  // namespace

Tensor Sigmoid::forward(Tensor&& x) const { return inPlace<Functional::sigmoid>(std::move(x)); }
Tensor Sigmoid::forward(const Tensor& x) const { return onCopy<Functional::sigmoid>(x); }

Tensor Relu::forward(Tensor&& x) const { return inPlace<Functional::relu>(std::move(x)); }
Tensor Relu::forward(const Tensor& x) const { return onCopy<Functional::relu>(x); }

Tensor Tanh::forward(Tensor&& x) const { return inPlace<Functional::tanh>(std::move(x)); }
Tensor Tanh::forward(const Tensor& x) const { return onCopy<Functional::tanh>(x); }

}  // namespace TOLVA::nn
