#pragma once

#include <cstddef>
#include <vector>

// Helpers shared by the convolutions (not part of the public operations).
namespace TOLVA::nn::Functional::ConvGeometry {

// Number of positions of a window of `span` values moved by `stride` over `length`
// values: (length - span) / stride + 1. Refuses (QimInvalidParameterException, texts
// prefixed with the operation's name) a zero stride and an input shorter than the window,
// which would otherwise read outside the input.
size_t validLength(const char* operation, size_t length, size_t span, size_t stride);

// Window covered by `taps` kernel taps `dilation` apart: dilation * (taps - 1) + 1,
// refused like validLength when it does not fit in size_t.
size_t dilatedSpan(const char* operation, size_t taps, size_t dilation);

// Writes `count` copies of each bias value, one run per channel, into out.
void fillRows(float* out, const float* bias, size_t channels, size_t count);

}  // namespace TOLVA::nn::Functional::ConvGeometry
