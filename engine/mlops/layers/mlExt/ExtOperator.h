#pragma once

#include <memory>

#include "blas/TolvaBlas.h"

namespace TOLVA::nn {

// Holds a vector layer's own share of the BLAS facade.
class ExtOperator {
public:
    ExtOperator();
    virtual ~ExtOperator() = default;

    const std::shared_ptr<BLAS::TolvaBlas> blas;
};

}  // namespace TOLVA::nn
