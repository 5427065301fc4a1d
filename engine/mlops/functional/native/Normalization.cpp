#include "mlops/functional/native/Normalization.h"

#include <cmath>

#include "blas/TolvaBlas.h"
#include "common/QimException.h"
#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

namespace {

constexpr float kEpsilon = 1e-5f;

}  // namespace

void layerNorm(Tensor& input, const Tensor& gamma, const Tensor& beta) {
    Utils::validateLayerNormInput(input, gamma, beta);
    const size_t width = gamma.size();
    if (width == 0 || input.size() < width) {
        return;
    }
    // Every row adds beta's first width values: a shorter beta would be read past its end.
    if (beta.size() < width) {
        throw COMMON::QimInvalidParameterException("layerNorm: beta holds fewer values than gamma.");
    }
    const auto blas = BLAS::TolvaBlas::create();
    const size_t rows = input.size() / width;
    const float count = static_cast<float>(width);
    for (size_t r = 0; r < rows; ++r) {
        float* row = input.data().data() + r * width;
        float sum = 0.0f;
        for (size_t c = 0; c < width; ++c) {
            sum += row[c];
        }
        const float mean = sum / count;
        float squares = 0.0f;
        for (size_t c = 0; c < width; ++c) {
            const float d = row[c] - mean;
            squares += d * d;
        }
        const float variance = squares / count;
        // (x - mean) * 1 / sqrt(...), left to right: a division, not a product with the reciprocal.
        const float deviation = std::sqrt(variance + kEpsilon);
        for (size_t c = 0; c < width; ++c) {
            row[c] = (row[c] - mean) * 1.0f / deviation;
        }
        blas->vectorMultVector(row, width, gamma.data().data(), width, row, width);
        blas->vectorPlusVector(row, width, beta.data().data(), width, row, width);
    }
}

void batchNorm1D(Tensor& input, const Tensor& gamma, const Tensor& beta, const Tensor& mean,
                 const Tensor& variance) {
    Utils::validateBatchNorm1DInput(input, gamma);
    const auto blas = BLAS::TolvaBlas::create();
    const size_t rows = input.getShape()[0];
    const size_t cols = input.getShape()[1];
    if (!mean.empty()) {
        // The mean's real length goes to the subtraction, which refuses one that is not
        // C before the first row is written.
        for (size_t r = 0; r < rows; ++r) {
            float* row = input.data().data() + r * cols;
            blas->vectorMinusVector(row, cols, mean.data().data(), mean.size(), row, cols);
        }
    }
    Tensor deviation(variance);
    for (float& v : deviation.data()) {
        v = std::sqrt(v + kEpsilon);
    }
    Tensor scaled;
    blas->tensorElemWise2dDiv1d(input, deviation, scaled);
    blas->tensorElemWise2dMult1dPlusB(scaled, gamma, beta, input);
}

}  // namespace TOLVA::nn::Functional
