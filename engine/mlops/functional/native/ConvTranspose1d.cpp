/*
 * Computes a transposed convolution tap by tap. The output starts out filled with the bias, and
 * each tap then multiplies the input positions that land inside the output by its own kernel slice
 * and scatters the products at stride distance. Fixing the output length first is what lets the
 * loop clip its ranges without testing single positions.
 */
#include "mlops/functional/native/ConvTranspose1d.h"

#include <algorithm>
#include <vector>

#include "blas/TolvaBlas.h"
#include "common/QimException.h"
#include "mlops/functional/native/ConvGeometry.h"
#include "mlops/functional/native/ConvValidators.h"
#include "mlops/functional/native/Reshaping.h"

namespace TOLVA::nn::Functional {

namespace {

using COMMON::QimInvalidParameterException;

// stride * (length - 1) + taps - 2 * padding, refused when it is not positive or does
// not fit: every output position computed below then lies inside the output.
size_t transposedLength(size_t length, size_t taps, size_t stride, size_t padding) {
    // L = 3, K = 3, stride 2 and padding 1 give 4 + 3 - 2 = 5. A zero length wraps length - 1 to
    // the largest size_t, so with at least one tap it overflows here and is refused too.
    if (stride == 0) {
        throw QimInvalidParameterException("convTranspose1dWithRearrangedKernel: stride must not be zero.");
    }
    size_t full = 0;
    size_t cut = 0;
    if (__builtin_mul_overflow(stride, length - 1, &full) || __builtin_add_overflow(full, taps, &full) ||
        __builtin_mul_overflow(padding, size_t{2}, &cut) || full <= cut) {
        throw QimInvalidParameterException("convTranspose1dWithRearrangedKernel: padding leaves no output.");
    }
    return full - cut;
}

}  // namespace

Tensor convTranspose1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                           size_t stride, size_t padding) {
    Utils::validateConvTranspose1dWithRearrangedKernelInput(input, kernel, bias);
    const size_t inChannels = input.getShape()[0];
    const size_t length = input.getShape()[1];
    const size_t taps = kernel.getShape()[0];
    const size_t outChannels = kernel.getShape()[1];
    const size_t outLength = transposedLength(length, taps, stride, padding);

    const Tensor positions = rearrange(input, {1, 0});  // [L, Cin]: one row per input position
    Tensor out({outChannels, outLength});
    float* y = out.data().data();
    ConvGeometry::fillRows(y, bias.data().data(), outChannels, outLength);
    const auto blas = BLAS::TolvaBlas::create();
    std::vector<float> product(length * outChannels);
    const size_t last = outLength - 1 + padding;  // no overflow: below stride * (L - 1) + K
    for (size_t p = 0; p < taps; ++p) {
        // Input positions l with padding <= l * stride + p <= Lout - 1 + padding.
        const size_t first = padding > p ? (padding - p + stride - 1) / stride : 0;
        // Must come before last - p, which would wrap. With L = 1, K = 3, stride 1 and padding 1,
        // last is 1 and tap 2 falls wholly into the cut end; tap 0 has first = 1 and end = 0 and
        // is dropped by the next check.
        if (last < p) {
            continue;
        }
        const size_t end = std::min(length - 1, (last - p) / stride);
        if (first > end) {
            continue;
        }
        const size_t count = end - first + 1;
        // The tap's [Cout, Cin] slice is used transposed, giving [count, Cout]. No bias is passed
        // because the output already holds it, and passing it would add it once per tap.
        blas->matMul(positions.data().data() + first * inChannels, count, inChannels, false,
                     kernel.data().data() + p * outChannels * inChannels, outChannels, inChannels, true, nullptr, 0,
                     0, product.data(), count, outChannels);
        for (size_t j = 0; j < count; ++j) {
            // Adding p before subtracting padding keeps the unsigned value from wrapping. For L =
            // 3, K = 3, stride 2 and padding 1, tap 0 starts at l = 1 and writes positions 1 and
            // 3.
            const size_t q = (first + j) * stride + p - padding;
            for (size_t o = 0; o < outChannels; ++o) {
                y[o * outLength + q] += product[j * outChannels + o];
            }
        }
    }
    return out;
}

}  // namespace TOLVA::nn::Functional
