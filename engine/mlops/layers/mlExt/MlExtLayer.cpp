/*
 * Creates a separate operator for each layer that is constructed.
 */
#include "mlops/layers/mlExt/MlExtLayer.h"

namespace TOLVA::nn {

MlExtLayer::MlExtLayer() : op(std::make_shared<ExtOperator>()) {}

}  // namespace TOLVA::nn
