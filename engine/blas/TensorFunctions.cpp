/*
 * Builds new tensors out of an existing one by tiling or splitting it, leaving the input
 * unchanged. Both tiling functions hand gather a rule that maps an output index to a source index;
 * gather walks the output's flat data and keeps the index in step with incrementIndex. chunk needs
 * no index per element and copies contiguous runs instead.
 */
#include "blas/TensorFunctions.h"

#include <algorithm>

#include "common/QimException.h"

namespace TOLVA::BLAS {

using COMMON::QimInvalidParameterException;

namespace {

void checkSameLength(const IndexType& index, const ShapeType& shape) {
    if (index.size() != shape.size()) {
        throw QimInvalidParameterException("incrementIndex: index and shape sizes are not the same.");
    }
}

// Builds the output of the given shape, taking each element from t at sourceOf(outputIndex).
template <typename SourceIndex>
Tensor gather(const Tensor& t, const ShapeType& outShape, SourceIndex sourceOf) {
    // The constructor validates outShape, so a zero extent among several dimensions throws here,
    // while the single dimension {0} gives an empty result and skips the loop.
    Tensor out(outShape);
    IndexType index(outShape.size(), 0);
    IndexType source(outShape.size(), 0);
    for (float& value : out.data()) {
        sourceOf(index, source);
        value = t.at(source);
        // This steps in row-major order, the order in which the values lie, so index keeps naming
        // the element that value refers to.
        incrementIndex(index, outShape);
    }
    return out;
}

}  // namespace

void incrementIndex(IndexType& index, const ShapeType& shape) {
    checkSameLength(index, shape);
    // Works like a carry: in shape {2, 3}, {0, 2} resets its last component and raises the first,
    // giving {1, 0}.
    for (size_t i = index.size(); i-- > 0;) {
        if (index[i] < shape[i] - 1) {
            ++index[i];
            return;
        }
        index[i] = 0;
    }
}

void incrementIndex(IndexType& index, const ShapeType& shape, const std::vector<size_t>& order) {
    checkSameLength(index, shape);
    // Emptiness is tested first because max_element of an empty range has nothing to dereference.
    if (order.empty() || *std::max_element(order.begin(), order.end()) >= shape.size()) {
        throw QimInvalidParameterException("incrementIndex: Rearrange order is invalid.");
    }
    // With order {1, 0} and shape {2, 3}, {0, 0} goes to {1, 0} and then to {0, 1}. Components
    // that order leaves out keep their values.
    for (size_t k = order.size(); k-- > 0;) {
        const size_t i = order[k];
        if (index[i] < shape[i] - 1) {
            ++index[i];
            return;
        }
        index[i] = 0;
    }
}

Tensor repeat(const Tensor& t, const std::vector<size_t>& reps) {
    const ShapeType& shape = t.getShape();
    if (reps.size() != shape.size()) {
        throw QimInvalidParameterException("repeat: invalid repetition size specified.");
    }
    // Returning early also keeps zero extents away from the modulo below.
    if (t.empty()) {
        return Tensor();
    }
    ShapeType outShape(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) {
        outShape[i] = reps[i] * shape[i];
    }
    return gather(t, outShape, [&shape](const IndexType& j, IndexType& src) {
        for (size_t i = 0; i < j.size(); ++i) {
            // For extent 2 repeated three times, output positions 0 to 5 read 0, 1, 0, 1, 0, 1.
            src[i] = j[i] % shape[i];
        }
    });
}

Tensor repeatInShape(const Tensor& t, const ShapeType& target) {
    const ShapeType& shape = t.getShape();
    if (target.size() != shape.size()) {
        throw QimInvalidParameterException("repeatInShape: invalid repetition shape specified.");
    }
    if (t.empty()) {
        return Tensor();
    }
    return gather(t, target, [&shape, &target](const IndexType& j, IndexType& src) {
        for (size_t i = 0; i < j.size(); ++i) {
            // Shifts the tiling so that it ends on t's last element. For extent 3 and target 5 the
            // shift is 3 * 2 - 5 = 1, so the positions read 1, 2, 0, 1, 2; for target 2 they read
            // 1, 2. The added 1 keeps the unsigned subtraction from going below zero.
            src[i] = (j[i] + shape[i] * (target[i] / shape[i] + 1) - target[i]) % shape[i];
        }
    });
}

std::vector<Tensor> chunk(const Tensor& t, size_t chunks, size_t d) {
    const ShapeType& shape = t.getShape();
    // The test for zero chunks comes first so that the modulo never divides by 0.
    if (chunks == 0 || d >= shape.size() || shape[d] % chunks != 0) {
        throw QimInvalidParameterException("chunk: invalid chunk size or dimension specified.");
    }
    std::vector<Tensor> result;
    // An empty tensor yields an empty list, not a list of empty pieces.
    if (t.empty()) {
        return result;
    }
    size_t outer = 1;
    for (size_t i = 0; i < d; ++i) {
        outer *= shape[i];
    }
    size_t inner = 1;
    for (size_t i = d + 1; i < shape.size(); ++i) {
        inner *= shape[i];
    }
    const size_t part = shape[d] / chunks;
    ShapeType partShape = shape;
    partShape[d] = part;
    const float* src = t.data().data();
    for (size_t c = 0; c < chunks; ++c) {
        Tensor piece(partShape);
        float* dst = piece.data().data();
        for (size_t o = 0; o < outer; ++o) {
            // Skips o whole blocks along d and then c parts. For shape {2, 4} split in two along d
            // = 1, the second piece's second row starts at 4 + 2 = 6 and goes to position 2 of the
            // piece.
            const float* from = src + (o * shape[d] + c * part) * inner;
            std::copy(from, from + part * inner, dst + o * part * inner);
        }
        result.push_back(std::move(piece));
    }
    return result;
}

}  // namespace TOLVA::BLAS
