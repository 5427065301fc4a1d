/*
 * Computes two-dimensional valid cross-correlations by casting them as matrix products in two
 * different ways. The band-matrix variant lays the kernel over the flattened input plane, one
 * matrix row per output position, and sums the products over the input channels. The rearranged
 * variant reorders the input instead, so that each output position is one product over a
 * contiguous slice of a buffer. Both check the shapes first and then take the output size from
 * ConvGeometry, whose refusals keep the later index arithmetic inside the input.
 */
#include "mlops/functional/native/Conv2d.h"

#include <algorithm>
#include <vector>

#include "blas/TolvaBlas.h"
#include "mlops/functional/native/ConvGeometry.h"
#include "mlops/functional/native/ConvValidators.h"

namespace TOLVA::nn::Functional {

Tensor conv2dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                      const std::pair<size_t, size_t>& stride, const std::pair<size_t, size_t>&, float) {
    Utils::validateConv2dInput(input, kernel, bias);
    const size_t inChannels = input.getShape()[0];
    const size_t height = input.getShape()[1];
    const size_t width = input.getShape()[2];
    const size_t outChannels = kernel.getShape()[0];
    const size_t kernelHeight = kernel.getShape()[2];
    const size_t kernelWidth = kernel.getShape()[3];
    const char* name = "conv2dToeplitz";
    const size_t outHeight = ConvGeometry::validLength(name, height, kernelHeight, stride.first);
    const size_t outWidth = ConvGeometry::validLength(name, width, kernelWidth, stride.second);
    const size_t plane = height * width;
    const size_t positions = outHeight * outWidth;
    // The kernel rows of one channel pair joined with W - KW zeros between them: the
    // kernel as it lies over the flattened input plane.
    const size_t stridedLength = (kernelHeight - 1) * width + kernelWidth;
    // With W = 3 and a 2x2 kernel the length is 1 * 3 + 2 = 5 and the contents become k00 k01 0
    // k10 k11. The gap zeros are written only here, since the loop over u replaces just the kernel
    // values.
    std::vector<float> strided(stridedLength, 0.0f);
    // Band positions are the same for every pair, so the matrix is zeroed once and each
    // pair only overwrites the strided rows.
    std::vector<float> band(positions * plane, 0.0f);
    std::vector<float> product(positions);
    const auto blas = BLAS::TolvaBlas::create();
    Tensor out({outChannels, outHeight, outWidth});
    for (size_t o = 0; o < outChannels; ++o) {
        float* accumulator = out.data().data() + o * positions;
        for (size_t i = 0; i < inChannels; ++i) {
            const float* k = kernel.data().data() + (o * inChannels + i) * kernelHeight * kernelWidth;
            for (size_t u = 0; u < kernelHeight; ++u) {
                std::copy(k + u * kernelWidth, k + (u + 1) * kernelWidth, strided.begin() + u * width);
            }
            for (size_t r = 0; r < outHeight; ++r) {
                for (size_t c = 0; c < outWidth; ++c) {
                    // One column to the right moves the kernel by one value, one row down by W
                    // values. For a 3x3 input, a 2x2 kernel and stride 1, position (1, 1) starts
                    // at 1 + 3 = 4 and its 5 values end at index 8, the last of the plane.
                    const size_t shift = c * stride.second + r * stride.first * width;
                    std::copy(strided.begin(), strided.end(), band.begin() + (r * outWidth + c) * plane + shift);
                }
            }
            blas->matMul(band.data(), positions, plane, false, input.data().data() + i * plane, plane, 1, false,
                         nullptr, 0, 0, product.data(), positions, 1);
            // The sum runs in place over the input channels, so the output plane has to start at
            // zero. The bias is added after this loop, once per output channel and not once per
            // pair.
            blas->vectorPlusVector(accumulator, positions, product.data(), positions, accumulator, positions);
        }
        const float b = bias.data()[o];
        for (size_t j = 0; j < positions; ++j) {
            accumulator[j] += b;
        }
    }
    return out;
}

Tensor conv2dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const Tensor& bias,
                                  const std::pair<size_t, size_t>& stride, const std::pair<size_t, size_t>&, float) {
    Utils::validateConv2dWithRearrangedKernelInput(input, kernel, bias);
    const size_t inChannels = input.getShape()[0];
    const size_t height = input.getShape()[1];
    const size_t width = input.getShape()[2];
    const size_t outChannels = kernel.getShape()[0];
    const size_t kernelWidth = kernel.getShape()[1];
    const size_t kernelHeight = kernel.getShape()[2];
    const char* name = "conv2dWithRearrangedKernel";
    const size_t outHeight = ConvGeometry::validLength(name, height, kernelHeight, stride.first);
    const size_t outWidth = ConvGeometry::validLength(name, width, kernelWidth, stride.second);
    const size_t column = kernelHeight * inChannels;  // one input column of the patch: [KH][Cin]
    const size_t patchLength = kernelWidth * column;
    std::vector<float> patch(width * column);  // [W][KH][Cin]
    std::vector<float> result(outChannels);
    const auto blas = BLAS::TolvaBlas::create();
    const float* x = input.data().data();
    Tensor out({outChannels, outHeight, outWidth});
    float* y = out.data().data();
    for (size_t r = 0; r < outHeight; ++r) {
        // The input column is the outermost index, so windows at different c are slices of the
        // same buffer and nothing is gathered again as c moves.
        for (size_t w = 0; w < width; ++w) {
            for (size_t u = 0; u < kernelHeight; ++u) {
                for (size_t i = 0; i < inChannels; ++i) {
                    patch[w * column + u * inChannels + i] = x[(i * height + r * stride.first + u) * width + w];
                }
            }
        }
        for (size_t c = 0; c < outWidth; ++c) {
            // The slice has the [KW][KH][Cin] order of a kernel row, so one product yields all
            // output channels. With Cin = 2, KH = 3 and KW = 2 a column holds 6 values and a
            // window 12: at column stride 1, c = 1 reads patch[6] to patch[17].
            blas->matMul(kernel.data().data(), outChannels, patchLength, false,
                         patch.data() + c * stride.second * column, patchLength, 1, false, bias.data().data(),
                         outChannels, 1, result.data(), outChannels, 1);
            for (size_t o = 0; o < outChannels; ++o) {
                y[(o * outHeight + r) * outWidth + c] = result[o];
            }
        }
    }
    return out;
}

}  // namespace TOLVA::nn::Functional
