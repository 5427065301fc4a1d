#pragma once

#include <memory>

#include "blas/IBlasMatrixOps.h"
#include "blas/IBlasVectorOps.h"

namespace TOLVA::BLAS {

// The matrix products of the BLAS library.
std::shared_ptr<IBlasMatrixOps> createBlasMatrixOps();

// The element-wise operations in plain loops.
std::shared_ptr<IBlasVectorOps> createBlasVectorOps();

}  // namespace TOLVA::BLAS
