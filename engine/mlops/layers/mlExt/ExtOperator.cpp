/*
 * Obtains the BLAS handle once, when the operator is constructed.
 */
#include "mlops/layers/mlExt/ExtOperator.h"

namespace TOLVA::nn {

ExtOperator::ExtOperator() : blas(BLAS::TolvaBlas::create()) {}

}  // namespace TOLVA::nn
