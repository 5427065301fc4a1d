/*
 * Lets an rvalue argument fall back on the const-reference overload that derived layers must
 * supply.
 */
#include "mlops/layers/Layer.h"

namespace TOLVA::nn {

Tensor Layer::forward(Tensor&& x) const { return forward(static_cast<const Tensor&>(x)); }

}  // namespace TOLVA::nn
