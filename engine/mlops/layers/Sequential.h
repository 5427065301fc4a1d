#pragma once

#include <memory>
#include <vector>

#include "mlops/layers/Layer.h"

namespace TOLVA::nn {

// Runs its layers one after another, handing each result on by move. Shares ownership
// of the layers; without layers the result equals the input.
class Sequential : public Layer {
public:
    explicit Sequential(const std::vector<std::shared_ptr<Layer>>& layers);

    Tensor forward(Tensor&& x) const override;
    Tensor forward(const Tensor& x) const override;

private:
    std::vector<std::shared_ptr<Layer>> layers;
};

}  // namespace TOLVA::nn
