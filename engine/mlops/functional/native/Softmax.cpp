/*
 * Replaces every slice of a tensor along one dimension by its softmax, writing over the tensor's
 * own data. Slices along the last dimension are contiguous and go one at a time through
 * normaliseRow; slices along an earlier dimension are interleaved, so flat passes handle them all
 * together. Either way the maximum must be final before the sum is taken, and the sum before any
 * value is overwritten.
 */
#include "mlops/functional/native/Softmax.h"

#include <cmath>
#include <limits>
#include <vector>

#include "mlops/functional/native/Validators.h"

namespace TOLVA::nn::Functional {

namespace {

void normaliseRow(float* row, size_t length) {
    float largest = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < length; ++i) {
        if (row[i] > largest) {
            largest = row[i];
        }
    }
    double sum = 0.0;
    for (size_t i = 0; i < length; ++i) {
        // With the maximum subtracted the exponent is at most 0, so finite inputs such as 1000 and
        // 1001 become e^-1 and e^0 instead of overflowing.
        sum += std::exp(row[i] - largest);
    }
    for (size_t i = 0; i < length; ++i) {
        row[i] = static_cast<float>(std::exp(row[i] - largest) / sum);
    }
}

}  // namespace

void softmax(Tensor& x, size_t d) {
    Utils::validateSoftmaxInput(x, d);
    if (x.empty()) {
        return;
    }
    const BLAS::ShapeType& shape = x.getShape();
    const size_t length = shape[d];
    float* values = x.data().data();
    const size_t total = x.size();
    if (d + 1 == shape.size()) {
        for (size_t start = 0; start < total; start += length) {
            normaliseRow(values + start, length);
        }
        return;
    }
    // Slices along an inner dimension are strided: walk the data in flat order and keep
    // one running maximum and sum per position of the shape without dimension d.
    size_t inner = 1;
    for (size_t i = d + 1; i < shape.size(); ++i) {
        inner *= shape[i];
    }
    const size_t block = length * inner;
    // Maps a flat index to its slice. For shape [2, 3, 4] and d = 1, inner is 4 and block 12: flat
    // indices 13, 17 and 21 all give 1 * 4 + 1 = 5, one of 24 / 3 = 8 slices.
    auto slice = [block, inner](size_t flat) { return (flat / block) * inner + flat % inner; };
    std::vector<float> largest(total / length, -std::numeric_limits<float>::infinity());
    std::vector<double> sums(total / length, 0.0);
    for (size_t f = 0; f < total; ++f) {
        float& m = largest[slice(f)];
        if (values[f] > m) {
            m = values[f];
        }
    }
    for (size_t f = 0; f < total; ++f) {
        const size_t s = slice(f);
        sums[s] += std::exp(values[f] - largest[s]);
    }
    for (size_t f = 0; f < total; ++f) {
        const size_t s = slice(f);
        values[f] = static_cast<float>(std::exp(values[f] - largest[s]) / sums[s]);
    }
}

}  // namespace TOLVA::nn::Functional
