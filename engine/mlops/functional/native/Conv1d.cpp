/*
 * Computes one-dimensional convolutions of channels x length inputs, without padding, in several
 * ways that trade memory for matrix products. The depthwise forms apply one kernel per channel,
 * either by direct sums or through a band matrix; conv1dToeplitz uses the band matrix for full
 * kernels. The rearranged path takes two steps: rearrangeKernelForConv1d lays the kernel out for a
 * stride, then conv1dWithRearrangedKernel must be given that kernel, the returned order and the
 * same stride. Each convolution validates its inputs before it reads their shapes.
 */
#include "mlops/functional/native/Conv1d.h"

#include <algorithm>
#include <memory>

#include "blas/BlasOpsFactory.h"
#include "blas/TolvaBlas.h"
#include "common/Assert.h"
#include "mlops/functional/native/ConvGeometry.h"
#include "mlops/functional/native/ConvValidators.h"
#include "mlops/functional/native/Reshaping.h"

namespace TOLVA::nn::Functional {

namespace {

constexpr const char* kFile = "tolva_ml_operations_native";

// Writes the kernel row into each row t of a rows x cols band matrix at column t * stride.
// The other columns are left as they are: callers zero the matrix once and then only
// overwrite the kernel positions, which are the same for every kernel row.
void placeKernelRows(float* band, size_t rows, size_t cols, const float* kernel, size_t taps, size_t stride) {
    // The last row must fit: (rows - 1) * stride + taps may not exceed cols. With 5 columns, 3
    // taps and stride 2 there are two rows, k0 k1 k2 0 0 and 0 0 k0 k1 k2, so multiplying by an
    // input column gives both outputs.
    for (size_t t = 0; t < rows; ++t) {
        std::copy(kernel, kernel + taps, band + t * cols + t * stride);
    }
}

// Expects the kernel as taps x Cout x Cin, so that the weights of one tap form a contiguous
// matrix. Each tap then adds one matrix product covering all output positions at once, and
// dilation only changes where its input window starts.
Tensor strideOneConv(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t dilation) {
    const size_t taps = kernel.getShape()[0];
    const size_t outChannels = kernel.getShape()[1];
    const size_t inChannels = kernel.getShape()[2];
    const size_t length = input.getShape()[1];
    const char* name = "conv1dWithRearrangedKernel";
    const size_t outLength = ConvGeometry::validLength(name, length, ConvGeometry::dilatedSpan(name, taps, dilation), 1);
    Tensor out({outChannels, outLength});
    // The bias has to be in place before the loop, because the products are called with a beta of
    // 1 and add to what out already holds.
    ConvGeometry::fillRows(out.data().data(), bias.data().data(), outChannels, outLength);
    const auto ops = BLAS::createBlasMatrixOps();
    // The window is a view into the input, with the full length as its row step, so nothing is
    // copied. With length 10, 3 taps and dilation 2, the windows start at columns 0, 2 and 4; at
    // an output length of 6, the last one ends exactly at column 10.
    for (size_t p = 0; p < taps; ++p) {
        // out += k[p] (Cout x Cin) * the Cin x Lout input window starting at column p * dilation.
        ops->sgemm(BLAS::IBlasMatrixOps::RowMajor, BLAS::IBlasMatrixOps::NoTrans, BLAS::IBlasMatrixOps::NoTrans,
                   outChannels, outLength, inChannels, 1.0f, kernel.data().data() + p * outChannels * inChannels,
                   inChannels, input.data().data() + p * dilation, length, 1.0f, out.data().data(), outLength);
    }
    return out;
}

// Expects the kernel as Cout x taps x Cin, which read flat is a Cout x width matrix. The input
// windows are gathered into rows in the same tap-then-channel order, so a single product with the
// transposed rows gives every output.
Tensor stridedConv(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride) {
    const size_t outChannels = kernel.getShape()[0];
    const size_t taps = kernel.getShape()[1];
    const size_t inChannels = kernel.getShape()[2];
    const size_t length = input.getShape()[1];
    const size_t outLength = ConvGeometry::validLength("conv1dWithRearrangedKernel", length, taps, stride);
    const size_t width = taps * inChannels;
    // Row t of the column matrix: for each tap p the Cin input values at t * stride + p.
    std::vector<float> columns(outLength * width);
    const float* x = input.data().data();
    for (size_t t = 0; t < outLength; ++t) {
        float* row = columns.data() + t * width;
        size_t firstTap = 0;
        if (t > 0 && stride < taps) {
            // Overlapping windows: the previous row's taps from `stride` on are this row's first ones.
            const float* previous = row - width;
            std::copy(previous + stride * inChannels, previous + width, row);
            // With 3 taps and stride 2, one tap is shared: the previous row's tap 2 becomes tap 0
            // here, and only taps 1 and 2 are gathered below. When the stride is at least the
            // number of taps nothing overlaps and the whole row is gathered.
            firstTap = taps - stride;
        }
        for (size_t p = firstTap; p < taps; ++p) {
            for (size_t i = 0; i < inChannels; ++i) {
                // The input stores each channel contiguously, so stepping i by length collects one
                // time position across the channels.
                row[p * inChannels + i] = x[i * length + t * stride + p];
            }
        }
    }
    Tensor out({outChannels, outLength});
    float* y = out.data().data();
    ConvGeometry::fillRows(y, bias.data().data(), outChannels, outLength);
    // y is passed both as the matrix to add and as the result, so the bias filled in above ends up
    // in the sum.
    BLAS::TolvaBlas::create()->matMul(kernel.data().data(), outChannels, width, false, columns.data(), outLength,
                                      width, true, y, outChannels, outLength, y, outChannels, outLength);
    return out;
}

}  // namespace

// Each output is the channel's bias plus the dot product of that channel's taps with a window
// moved by stride. The unnamed size_t and float parameters have no effect on the result. With
// length 5, 3 taps and stride 2, the windows start at 0 and 2.
Tensor depthWiseConv1d(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t, float) {
    Utils::validateDepthWiseConv1dInput(input, kernel, bias);
    const size_t channels = input.getShape()[0];
    const size_t length = input.getShape()[1];
    const size_t taps = kernel.getShape()[2];
    const size_t outLength = ConvGeometry::validLength("depthWiseConv1d", length, taps, stride);
    Tensor out({channels, outLength});
    const float* x = input.data().data();
    const float* k = kernel.data().data();
    const float* b = bias.data().data();
    float* y = out.data().data();
    for (size_t c = 0; c < channels; ++c) {
        for (size_t t = 0; t < outLength; ++t) {
            const float* window = x + c * length + t * stride;
            float sum = b[c];
            for (size_t p = 0; p < taps; ++p) {
                sum += k[c * taps + p] * window[p];
            }
            y[c * outLength + t] = sum;
        }
    }
    return out;
}

// Gives each channel one matrix-vector product in place of the inner loops of depthWiseConv1d. The
// band takes outLength * length floats, so its memory grows with both lengths, but it is shared by
// the channels.
Tensor depthWiseConv1dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t,
                               float) {
    Utils::validateDepthWiseConv1dInput(input, kernel, bias);
    const size_t channels = input.getShape()[0];
    const size_t length = input.getShape()[1];
    const size_t taps = kernel.getShape()[2];
    const size_t outLength = ConvGeometry::validLength("depthWiseConv1dToeplitz", length, taps, stride);
    const auto blas = BLAS::TolvaBlas::create();
    std::vector<float> band(outLength * length, 0.0f);
    std::vector<float> biasColumn(outLength);
    Tensor out({channels, outLength});
    for (size_t c = 0; c < channels; ++c) {
        placeKernelRows(band.data(), outLength, length, kernel.data().data() + c * taps, taps, stride);
        // The product adds a matrix of the result's shape, so the channel's single bias is spread
        // over a whole column.
        std::fill(biasColumn.begin(), biasColumn.end(), bias.data()[c]);
        blas->matMul(band.data(), outLength, length, false, input.data().data() + c * length, length, 1, false,
                     biasColumn.data(), outLength, 1, out.data().data() + c * outLength, outLength, 1);
    }
    return out;
}

// Each pair of output and input channels has its own kernel row, so the band is rewritten and
// multiplied once per pair, and the products are summed per output channel.
Tensor conv1dToeplitz(const Tensor& input, const Tensor& kernel, const Tensor& bias, size_t stride, size_t, float) {
    Utils::validateConv1dInput(input, kernel, bias);
    const size_t inChannels = input.getShape()[0];
    const size_t length = input.getShape()[1];
    const size_t outChannels = kernel.getShape()[0];
    const size_t taps = kernel.getShape()[2];
    const size_t outLength = ConvGeometry::validLength("conv1dToeplitz", length, taps, stride);
    const auto blas = BLAS::TolvaBlas::create();
    std::vector<float> band(outLength * length, 0.0f);
    std::vector<float> product(outLength);
    std::vector<float> biasRow(outLength);
    Tensor out({outChannels, outLength});
    for (size_t o = 0; o < outChannels; ++o) {
        // The first product is added to what the new tensor holds, so this sum relies on a new
        // Tensor starting at zero.
        float* accumulator = out.data().data() + o * outLength;
        for (size_t i = 0; i < inChannels; ++i) {
            placeKernelRows(band.data(), outLength, length, kernel.data().data() + (o * inChannels + i) * taps, taps,
                            stride);
            blas->matMul(band.data(), outLength, length, false, input.data().data() + i * length, length, 1, false,
                         nullptr, 0, 0, product.data(), outLength, 1);
            blas->vectorPlusVector(accumulator, outLength, product.data(), outLength, accumulator, outLength);
        }
        // The bias is added after the loop over input channels, so it counts once per output
        // channel and not once per input channel.
        std::fill(biasRow.begin(), biasRow.end(), bias.data()[o]);
        blas->vectorPlusVector(accumulator, outLength, biasRow.data(), outLength, accumulator, outLength);
    }
    return out;
}

// The second member is the permutation that leads back to the Cout x Cin x taps layout, and it
// also tells the convolution which layout it is given. A kernel of {8, 4, 3} becomes {3, 8, 4} for
// stride 1 and {8, 3, 4} for other strides.
std::pair<Tensor, std::vector<size_t>> rearrangeKernelForConv1d(const Tensor& kernel, size_t stride,
                                                                size_t /*dilation*/) {
    if (stride == 1) {
        return {rearrange(kernel, {2, 0, 1}), {1, 2, 0}};
    }
    return {rearrange(kernel, {0, 2, 1}), {0, 2, 1}};
}

Tensor conv1dWithRearrangedKernel(const Tensor& input, const Tensor& kernel, const std::vector<size_t>& order,
                                  const Tensor& bias, size_t stride, size_t, float, size_t dilation) {
    Utils::validateConv1dWithRearrangedKernelInput(input, kernel, order, bias);
    if (stride == 1) {
        // Both layouts have three dimensions, so a kernel arranged for another stride would have
        // its sizes read from the wrong positions; the order is what reveals it.
        if (order != std::vector<size_t>{1, 2, 0}) {
            COMMON::handleAssert("wrong rearrangement", kFile, __LINE__, "conv1dWithRearrangedKernel");
        }
        return strideOneConv(input, kernel, bias, dilation);
    }
    // stridedConv gathers adjacent input values and takes no dilation, so a dilation other than 1
    // is accepted only with stride 1.
    if (dilation != 1) {
        COMMON::handleAssert("conv 1d stride != 1 && dilation != 1 is not optimized", kFile, __LINE__,
                             "conv1dWithRearrangedKernel");
    }
    if (order != std::vector<size_t>{0, 2, 1}) {
        COMMON::handleAssert("wrong rearrangement", kFile, __LINE__, "conv1dWithRearrangedKernel");
    }
    return stridedConv(input, kernel, bias, stride);
}

}  // namespace TOLVA::nn::Functional
