#include "mlops/functional/native/LinearOperation.h"

#include <utility>
#include <vector>

#include "blas/TolvaBlas.h"
#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

Tensor linear(const Tensor& input, const Tensor& weight, const Tensor& bias) {
    Utils::validateLinearInput(input, weight);
    const BLAS::ShapeType& shape = input.getShape();
    const size_t out = weight.getShape()[0];
    const size_t in = shape.back();
    std::vector<float> result(out, 0.0f);
    linearInto(input.data().data(), in, weight, bias, result.data(), *BLAS::TolvaBlas::create());
    if (shape.size() == 1) {
        return Tensor(std::move(result), {out});
    }
    return Tensor(std::move(result), {shape[0], out});
}

void linearInto(const float* input, size_t in, const Tensor& weight, const Tensor& bias, float* result,
                const BLAS::TolvaBlas& blas) {
    const size_t out = weight.getShape().empty() ? 0 : weight.getShape()[0];
    const bool hasBias = !bias.empty();
    // The bias is described by its real length, so one of another length is refused
    // by the product's bias check instead of being read past its end.
    blas.matMul(weight.data().data(), out, in, false, input, in, 1, false, hasBias ? bias.data().data() : nullptr,
                hasBias ? bias.size() : 0, hasBias ? 1 : 0, result, out, 1);
}

}  // namespace TOLVA::nn::Functional
