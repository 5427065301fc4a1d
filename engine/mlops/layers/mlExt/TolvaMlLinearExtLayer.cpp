/*
 * Computes a fully connected layer on plain vectors with a single matMul call. The constructor
 * matches the bias to the matrix columns and forward matches the input to its rows, so the
 * dimensions passed on agree.
 */
#include "mlops/layers/mlExt/TolvaMlLinearExtLayer.h"

#include "common/Assert.h"

namespace TOLVA::nn {

namespace {

constexpr const char* kFile = "tolva_ml_linear_ext_layer";

}  // namespace

TolvaMlLinearExtLayer::TolvaMlLinearExtLayer(const Containers::Matrix& w, const std::vector<float>& b)
    : weights(w), bias(b) {
    // The bias is copied into every result whole: its length must be the output size.
    if (weights.colSize() != bias.size()) {
        COMMON::handleAssert("TolvaMlLinearExtLayer::TolvaMlLinearExtLayer: Incorrect input dimensions.", kFile,
                             __LINE__, "TolvaMlLinearExtLayer");
    }
}

void TolvaMlLinearExtLayer::forward(const std::vector<float>& input, std::vector<float>& output) const {
    if (input.empty() || input.size() != weights.rowSize()) {
        COMMON::handleAssert("TolvaMlLinearExtLayer::run: incorrect input dimensions.", kFile, __LINE__, "forward");
    }
    const size_t in = weights.rowSize();
    const size_t out = weights.colSize();
    output.resize(out);
    // The input acts as a matrix of one row: with in = 3 and out = 2, 1x3 times 3x2 gives 1x2, the
    // shape of the bias. output is resized beforehand because matMul receives only its raw
    // pointer.
    op->blas->matMul(input.data(), 1, in, false, weights.data(), in, out, false, bias.data(), 1, out, output.data(),
                     1, out);
}

}  // namespace TOLVA::nn
