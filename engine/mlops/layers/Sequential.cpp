/*
 * Threads one tensor through the layers in list order, each result replacing x before the next
 * layer runs.
 */
#include "mlops/layers/Sequential.h"

#include <utility>

namespace TOLVA::nn {

Sequential::Sequential(const std::vector<std::shared_ptr<Layer>>& l) : layers(l) {}

Tensor Sequential::forward(Tensor&& x) const {
    for (const auto& entry : layers) {
        const std::shared_ptr<Layer> layer = entry;  // kept alive for the whole call
        x = layer->forward(std::move(x));
    }
    return std::move(x);
}

// The copy is a temporary, so this call selects the rvalue overload and does not recurse.
Tensor Sequential::forward(const Tensor& x) const { return forward(Tensor(x)); }

}  // namespace TOLVA::nn
