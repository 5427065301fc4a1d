/*
 * Works out window sizes and position counts for the convolutions in checked unsigned arithmetic,
 * and prefills outputs with their bias.
 */
#include "mlops/functional/native/ConvGeometry.h"

#include <algorithm>
#include <string>

#include "common/QimException.h"

namespace TOLVA::nn::Functional::ConvGeometry {

using COMMON::QimInvalidParameterException;

size_t validLength(const char* operation, size_t length, size_t span, size_t stride) {
    if (stride == 0) {
        throw QimInvalidParameterException(std::string(operation) + ": stride must not be zero.");
    }
    if (length < span) {
        throw QimInvalidParameterException(std::string(operation) + ": input is shorter than the kernel.");
    }
    // The division drops a last partial step: length 8, span 3 and stride 2 give 5 / 2 + 1 = 3
    // positions, and the final input value is not covered.
    return (length - span) / stride + 1;
}

size_t dilatedSpan(const char* operation, size_t taps, size_t dilation) {
    size_t span = 0;
    // Three taps at dilation 2 span 5 values. A span beyond size_t exceeds every possible input
    // length, hence the same message as for a short input.
    if (__builtin_mul_overflow(dilation, taps - 1, &span) || __builtin_add_overflow(span, size_t{1}, &span)) {
        throw QimInvalidParameterException(std::string(operation) + ": input is shorter than the kernel.");
    }
    return span;
}

void fillRows(float* out, const float* bias, size_t channels, size_t count) {
    for (size_t c = 0; c < channels; ++c) {
        std::fill(out + c * count, out + (c + 1) * count, bias[c]);
    }
}

}  // namespace TOLVA::nn::Functional::ConvGeometry
