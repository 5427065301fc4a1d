#pragma once

#include <vector>

#include "mlops/layers/mlExt/MlExtLayer.h"

namespace TOLVA::nn {

// output[i] = 1 / (1 + e^-input[i]); output resized to the input's length. An empty input
// is refused by the facade (QimInvalidParameterException) after output is emptied.
class SigmoidExt : public MlExtLayer {
public:
    void forward(const std::vector<float>& input, std::vector<float>& output) const override;
};

}  // namespace TOLVA::nn
