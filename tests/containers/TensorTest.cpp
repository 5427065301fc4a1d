/*
 * Pins down the behaviour of the dense float Tensor and its free functions: construction, copying,
 * moving, offsets, index walking, resizing, tiling, splitting and printing. Many inputs come from
 * iota(), whose elements equal their own flat offset, so a wrong stride shows up directly. Refused
 * calls are held as Refusal records and run by expectRefusal(), which compares exception type and
 * full text, so rewording a library message breaks these tests. The empty tensor has one fixed
 * form, shape {0} without data, which expectEmptyTensor() checks after construction and after a
 * move.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "blas/Tensor.h"
#include "blas/TensorFunctions.h"
#include "common/QimException.h"

using namespace TOLVA::BLAS;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

enum class Kind { Base, InvalidParameter };

// The callable is stored and run later by expectRefusal(), so whatever a lambda captures by
// reference must still be alive at that point.
struct Refusal {
    std::function<void()> call;
    Kind kind;
    std::string message;
};

// Checks the exact exception kind (not only a base of it) and the whole text.
void expectRefusal(const Refusal& r, size_t caseNo) {
    // Only QimException and its subclasses are caught. Another exception type escapes to
    // GoogleTest and ends the whole test, while the checks here are non-fatal and let the next
    // case run.
    try {
        r.call();
        ADD_FAILURE() << "case " << caseNo << ": nothing thrown";
    } catch (const QimException& e) {
        const bool isInvalidParameter = dynamic_cast<const QimInvalidParameterException*>(&e) != nullptr;
        // Both checks are needed. An exception of some other class derived from QimException fails
        // here when Base is expected, and fails the next check when InvalidParameter is expected.
        EXPECT_EQ(typeid(e) == typeid(QimException), r.kind == Kind::Base) << "case " << caseNo;
        EXPECT_EQ(isInvalidParameter, r.kind == Kind::InvalidParameter) << "case " << caseNo;
        EXPECT_EQ(std::string(e.what()), r.message) << "case " << caseNo;
    }
}

// Each element holds its flat row-major offset, so a value read back tells where it came from: in
// iota({2, 3}) the element at {1, 0} is 3.
Tensor iota(const ShapeType& shape) {
    Tensor t(shape);
    for (size_t i = 0; i < t.size(); ++i) {
        t.data()[i] = static_cast<float>(i);
    }
    return t;
}

void expectEmptyTensor(const Tensor& t) {
    EXPECT_EQ(t.getShape(), ShapeType{0});
    EXPECT_EQ(t.size(), 0u);
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.data().empty());
    // Index 0 equals the extent 0, so it is an end position, which calcOffset() accepts; at({0})
    // on the same tensor is refused.
    EXPECT_EQ(t.calcOffset({0}), 0u);
}

}  // namespace

TEST(Tensor, Construction) {
    expectEmptyTensor(Tensor());
    // A lone zero extent is the one legal way to spell "empty"; a zero inside a longer shape such
    // as {2, 0} is refused.
    expectEmptyTensor(Tensor(ShapeType{0}));

    const Tensor zeros(ShapeType{2, 3});
    EXPECT_EQ(zeros.data(), std::vector<float>(6, 0.0f));
    // An index may be shorter than the rank; the missing trailing positions count as 0, so {1}
    // means {1, 0} and lands on 1 * 3 = 3.
    EXPECT_EQ(zeros.calcOffset({1}), 3u);  // strides {3, 1}
    EXPECT_EQ(zeros.calcOffset({0, 1}), 1u);

    const Tensor filled(ShapeType{2, 3}, 1.5f);
    EXPECT_EQ(filled.data(), std::vector<float>(6, 1.5f));

    std::vector<float> taken{1, 2, 3, 4, 5, 6};
    // The buffer address is noted before the move. Finding the same address in the tensor shows
    // that the constructor took the vector over instead of copying it.
    const float* storage = taken.data();
    const Tensor t(std::move(taken), ShapeType{3, 2});
    EXPECT_EQ(t.data().data(), storage);
    EXPECT_TRUE(taken.empty());  // NOLINT(bugprone-use-after-move)
    // With strides {2, 1} the offset is 2 * 2 + 1 = 5, the last of the six values.
    EXPECT_EQ(t.at({2, 1}), 6.0f);

    const std::vector<float> copied{1, 2, 3, 4};
    EXPECT_EQ(Tensor(copied, ShapeType{2, 2}).data(), copied);
    const Tensor listed({1, 2, 3, 4, 5, 6}, {2, 3});
    EXPECT_EQ(listed.at({1, 0}), 4.0f);

    const Tensor three = iota({2, 3, 4});
    EXPECT_EQ(three.calcOffset({1, 0, 0}), 12u);  // strides {12, 4, 1}
    EXPECT_EQ(three.calcOffset({0, 1, 0}), 4u);
}

TEST(Tensor, CopyAndMove) {
    Tensor a = iota({2, 3});
    Tensor b(a);
    EXPECT_EQ(b.data(), a.data());
    // Equal contents at a different address: the copy owns its own buffer, so writing to one
    // tensor cannot change the other.
    EXPECT_NE(b.data().data(), a.data().data());
    EXPECT_EQ(b.calcOffset({1}), 3u);

    Tensor c(std::move(b));
    EXPECT_EQ(c.data(), a.data());
    expectEmptyTensor(b);  // NOLINT(bugprone-use-after-move)

    Tensor d;
    d = std::move(c);
    EXPECT_EQ(d.getShape(), (ShapeType{2, 3}));
    expectEmptyTensor(c);  // NOLINT(bugprone-use-after-move)

    // The target starts with another rank and size, so assignment has to replace shape and strides
    // along with the data. With the strides of {4}, calcOffset({1}) would give 1 instead of 3.
    Tensor e = iota({4});
    e = d;
    EXPECT_EQ(e.getShape(), (ShapeType{2, 3}));
    EXPECT_EQ(e.calcOffset({1}), 3u);
    // Self-assignment must not clear the source before it is read.
    e = e;  // NOLINT(misc-redundant-expression)
    EXPECT_EQ(e.data(), a.data());

    b.resize({2}, 4.0f);  // a moved-from tensor can be reused
    EXPECT_EQ(b.data(), (std::vector<float>{4, 4}));
}

TEST(Tensor, OffsetsIndicesAndIterators) {
    Tensor t = iota({2, 3});
    EXPECT_EQ(t.calcOffset({1}), 3u);
    EXPECT_EQ(t.calcOffset({1, 2}), 5u);
    EXPECT_EQ(t.calcOffset({2}), 6u);  // an end position is accepted
    EXPECT_EQ(t.getIndex(5), (IndexType{1, 2}));
    // The end iterator for an index closes the block which that index addresses. In a 2x3 tensor
    // {1} is the second row and ends at offset 6, {0} ends at 3, and the full index {1, 1} covers
    // one element, from 4 to 5.
    EXPECT_EQ(t.cend({1}), t.cend());
    EXPECT_EQ(t.cend({0}), t.cbegin() + 3);
    EXPECT_EQ(t.cbegin({1}), t.cbegin() + 3);
    EXPECT_EQ(t.begin({1, 1}), t.begin() + 4);
    EXPECT_EQ(t.end({1, 1}), t.begin() + 5);
    EXPECT_EQ(t.at({1}), 3.0f);
    t.at({1, 2}) = 42.0f;
    EXPECT_EQ(t.data()[5], 42.0f);

    // The fixed seed makes the shapes repeatable. Ranks run from 1 to 4 and extents from 1 to 5,
    // so a tensor has at most 625 elements and every offset can be checked to survive the trip
    // through getIndex() and back.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        ShapeType shape(1 + rng() % 4);
        for (size_t& e : shape) {
            e = 1 + rng() % 5;
        }
        const Tensor r(shape);
        for (size_t flat = 0; flat < r.size(); ++flat) {
            ASSERT_EQ(r.calcOffset(r.getIndex(flat)), flat);
        }
    }
}

TEST(Tensor, IncrementIndexWalksEveryIndexOnceInOrder) {
    const ShapeType shape{2, 3, 4};
    const Tensor t(shape);
    IndexType index(3, 0);
    for (size_t flat = 0; flat < t.size(); ++flat) {
        ASSERT_EQ(index, t.getIndex(flat));
        incrementIndex(index, shape);
    }
    EXPECT_EQ(index, (IndexType{0, 0, 0}));  // wraps round after the last

    // The last dimension is already at its final position 2, so it returns to 0 and carries into
    // dimension 0.
    IndexType a{0, 2};
    incrementIndex(a, {2, 3});
    EXPECT_EQ(a, (IndexType{1, 0}));

    // Rearranged order: dimension 0 turns fastest.
    IndexType b{0, 0};
    incrementIndex(b, {2, 3}, {1, 0});
    EXPECT_EQ(b, (IndexType{1, 0}));
    // Dimension 0 has extent 2 and is at 1, so it wraps to 0 and the carry goes to dimension 1.
    incrementIndex(b, {2, 3}, {1, 0});
    EXPECT_EQ(b, (IndexType{0, 1}));

    // Walking {2, 3, 4} with order {2, 0, 1} visits every index once.
    std::vector<int> seen(t.size(), 0);
    IndexType c(3, 0);
    // Counting visits by flat offset catches both kinds of error: a skipped index leaves a 0 and a
    // repeated one leaves a 2.
    for (size_t step = 0; step < t.size(); ++step) {
        ++seen[t.calcOffset(c)];
        incrementIndex(c, shape, {2, 0, 1});
    }
    EXPECT_EQ(seen, std::vector<int>(t.size(), 1));
}

TEST(Tensor, ResizeAndReshape) {
    Tensor t({1, 2, 3, 4}, {4});
    // Resizing works on the flat data: the four old values stay at the front and only the two new
    // places get the fill value. The 4 therefore moves from index {3} to {1, 0}.
    t.resize({2, 3}, 7.0f);
    EXPECT_EQ(t.data(), (std::vector<float>{1, 2, 3, 4, 7, 7}));
    EXPECT_EQ(t.calcOffset({1}), 3u);

    // Reshaping keeps the six values in order and changes only how they are addressed; the row
    // stride drops from 3 to 2.
    t.reshape({3, 2});
    EXPECT_EQ(t.data(), (std::vector<float>{1, 2, 3, 4, 7, 7}));
    EXPECT_EQ(t.calcOffset({1}), 2u);

    t.resize(t.getShape());  // its own shape object
    EXPECT_EQ(t.getShape(), (ShapeType{3, 2}));

    // Shrinking cuts the flat data off after the new element count.
    t.resize({2});
    EXPECT_EQ(t.data(), (std::vector<float>{1, 2}));

    Tensor s = iota({2, 1, 3});
    s.squeeze(1);
    EXPECT_EQ(s.getShape(), (ShapeType{2, 3}));
    s.squeeze(0);  // extent 2: unchanged
    EXPECT_EQ(s.getShape(), (ShapeType{2, 3}));
    // The new dimension may go at a position equal to the rank, which appends it. One position
    // further is refused, as the unsqueeze(2) case on a rank 1 tensor shows.
    s.unsqueeze(2);
    EXPECT_EQ(s.getShape(), (ShapeType{2, 3, 1}));
    s.unsqueeze(0);
    EXPECT_EQ(s.getShape(), (ShapeType{1, 2, 3, 1}));
}

TEST(Tensor, RefusalsHaveTheirExactKindAndText) {
    const Tensor t = iota({2, 3});
    // One element short of the six that {2, 3} needs. The vector is used by a single case, as it
    // is passed as an rvalue there.
    std::vector<float> five(5, 1.0f);
    // Shared text, but the kind differs: an index beyond its extent gives the base exception, too
    // many indices give the invalid-parameter one.
    const char* outOfRange = "Tensor::calcOffset: out of range access.";
    const std::vector<Refusal> cases = {
        {[] { Tensor x(ShapeType{2, 0}); }, Kind::InvalidParameter,
         "Tensor::validateShape: One of multidimensional tensor dimensions is zero."},
        {[] { Tensor x(ShapeType{}); }, Kind::InvalidParameter, "Tensor::validateShape: Tensor shape must be non empty."},
        {[&] { Tensor x(std::move(five), ShapeType{2, 3}); }, Kind::InvalidParameter,
         "Tensor::Tensor: Tensor data doesn't correspond to it's shape."},
        {[] { Tensor x(std::vector<float>(5), ShapeType{2, 3}); }, Kind::InvalidParameter,
         "Tensor::Tensor: Tensor data doesn't correspond to it's shape."},
        {[] {
             // A const vector selects the copying constructor, whose message has no colon after
             // "Tensor::Tensor", unlike the one for moved data.
             const std::vector<float> v(5);
             Tensor x(v, ShapeType{2, 3});
         },
         Kind::InvalidParameter, "Tensor::Tensor Tensor data doesn't correspond to it's shape."},
        {[&] { t.calcOffset({3}); }, Kind::Base, outOfRange},
        {[&] { t.calcOffset({0, 4}); }, Kind::Base, outOfRange},
        {[&] { t.calcOffset({0, 0, 0}); }, Kind::InvalidParameter, outOfRange},
        {[&] { t.calcOffset({}); }, Kind::InvalidParameter, "Tensor::calcOffset: access by empty indices."},
        {[&] { t.at({2}); }, Kind::Base, outOfRange},  // one past the end is not an element
        {[&] { t.at({1, 3}); }, Kind::Base, outOfRange},
        {[&] { t.at({0, 0, 0}); }, Kind::InvalidParameter, outOfRange},
        {[&] { Tensor().at({0}); }, Kind::Base, outOfRange},
        {[&] { t.cend({1, 3}); }, Kind::Base, outOfRange},
        {[&] { t.cend({2, 0}); }, Kind::Base, outOfRange},  // would lie past the data
        {[&] { t.getIndex(6); }, Kind::InvalidParameter, "Tensor::IndexType::getIndex out of range index access."},
        {[] { iota({2, 3}).reshape({4, 2}); }, Kind::InvalidParameter,
         "Tensor::reshape: invalid shape provided to `reshape()` function."},
        {[] { iota({2}).squeeze(1); }, Kind::InvalidParameter, "Tensor::squeeze: invalid squeeze dimension specified."},
        {[] { iota({2}).unsqueeze(2); }, Kind::InvalidParameter,
         "Tensor::unsqueeze: invalid unsqueeze dimension specified."},
        {[] {
             IndexType i{0};
             incrementIndex(i, {2, 3});
         },
         Kind::InvalidParameter, "incrementIndex: index and shape sizes are not the same."},
        {[] {
             IndexType i{0};
             // The order is too short as well, but the comparison of index and shape sizes comes
             // first and decides the message.
             incrementIndex(i, {2, 3}, {0});
         },
         Kind::InvalidParameter, "incrementIndex: index and shape sizes are not the same."},
        {[] {
             IndexType i{0, 0};
             // An empty order is an error of its own and does not fall back to the default order.
             incrementIndex(i, {2, 3}, {});
         },
         Kind::InvalidParameter, "incrementIndex: Rearrange order is invalid."},
        {[] {
             IndexType i{0, 0};
             incrementIndex(i, {2, 3}, {0, 2});
         },
         Kind::InvalidParameter, "incrementIndex: Rearrange order is invalid."},
        {[&] { repeat(t, {2}); }, Kind::InvalidParameter, "repeat: invalid repetition size specified."},
        {[&] { repeatInShape(t, {2}); }, Kind::InvalidParameter, "repeatInShape: invalid repetition shape specified."},
        {[&] { chunk(t, 0, 0); }, Kind::InvalidParameter, "chunk: invalid chunk size or dimension specified."},
        {[&] { chunk(t, 1, 2); }, Kind::InvalidParameter, "chunk: invalid chunk size or dimension specified."},
        {[&] { chunk(t, 2, 1); }, Kind::InvalidParameter, "chunk: invalid chunk size or dimension specified."},
        {[] { iota({2, 3}).shiftAppend(iota({2, 3}), 2); }, Kind::InvalidParameter,
         "validateShiftAppendInputs: invalid append dimension specified."},
        {[] { iota({2, 3}).shiftAppend(iota({6}), 1); }, Kind::InvalidParameter,
         "validateShiftAppendInput: the tensors don't have the same number of dimensions"},
        {[] { iota({2, 3}).shiftAppend(iota({3, 1}), 1); }, Kind::InvalidParameter,
         "validateShiftAppendInputs: invalid tensor shape to append."},
        {[] { iota({2, 3}).shiftAppend(iota({2, 4}), 1); }, Kind::InvalidParameter,
         "validateShiftAppendInputs: invalid tensor shape to append."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        expectRefusal(cases[i], i);
    }
}

TEST(Tensor, OversizedShapesAreRefusedAndFailuresChangeNothing) {
    const ShapeType huge{65536, 32768};  // 2^31 elements
    const ShapeType wrapping{size_t{1} << 32, size_t{1} << 32};  // the product wraps to 0 in 64 bits
    expectRefusal({[&] { Tensor x(huge); }, Kind::InvalidParameter, "Tensor::resize: Tensor shape is too large."}, 0);
    // The empty vector has 0 elements, just what the wrapped product would claim, so a plain size
    // comparison would accept this shape.
    expectRefusal({[&] { Tensor x(std::vector<float>{}, wrapping); }, Kind::InvalidParameter,
                   "Tensor::Tensor: Tensor data doesn't correspond to it's shape."},
                  1);
    // The zero extent is reported ahead of the size, although 2^40 alone would be too large.
    expectRefusal({[&] { Tensor x(ShapeType{size_t{1} << 40, 0}); }, Kind::InvalidParameter,
                   "Tensor::validateShape: One of multidimensional tensor dimensions is zero."},
                  2);
    // A zero extent after an overflowing partial product still counts no elements.
    const ShapeType zeroAfterOverflow{size_t{1} << 32, size_t{1} << 32, 0};
    expectRefusal({[&] { Tensor x(zeroAfterOverflow); }, Kind::InvalidParameter,
                   "Tensor::validateShape: One of multidimensional tensor dimensions is zero."},
                  3);
    expectRefusal({[&] { Tensor().reshape(zeroAfterOverflow); }, Kind::InvalidParameter,
                   "Tensor::validateShape: One of multidimensional tensor dimensions is zero."},
                  4);

    Tensor t = iota({2, 3});
    // A copy, not a reference, so that it still holds the old values if a failing call alters the
    // tensor.
    const auto data = t.data();
    // Each call has to be refused before it touches the tensor. The checks afterwards cover shape,
    // data and strides, since a half-finished change could leave them out of step with one
    // another.
    EXPECT_THROW(t.resize(huge), QimInvalidParameterException);
    EXPECT_THROW(t.resize({3, 0}), QimInvalidParameterException);
    EXPECT_THROW(t.reshape({4, 2}), QimInvalidParameterException);
    EXPECT_THROW(t.reshape({6, 0}), QimInvalidParameterException);
    EXPECT_THROW(t.reshape(wrapping), QimInvalidParameterException);
    EXPECT_EQ(t.getShape(), (ShapeType{2, 3}));
    EXPECT_EQ(t.data(), data);
    EXPECT_EQ(t.calcOffset({1}), 3u);
}

TEST(Tensor, TilingSplittingAndShiftAppend) {
    const Tensor t({1, 2, 3, 4, 5, 6}, {2, 3});
    // The counts apply per dimension: {1, 2} doubles each row in place, giving shape {2, 6},
    // whereas {2, 1} stacks the whole tensor twice.
    EXPECT_EQ(repeat(t, {1, 2}).data(), (std::vector<float>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
    EXPECT_EQ(repeat(t, {2, 1}).getShape(), (ShapeType{4, 3}));
    EXPECT_TRUE(repeat(Tensor(), {3}).empty());

    // The last element along each dimension is t's last: {1,2,3} into 5 gives 2 3 1 2 3.
    const Tensor row({1, 2, 3}, {3});
    EXPECT_EQ(repeatInShape(row, {5}).data(), (std::vector<float>{2, 3, 1, 2, 3}));
    EXPECT_EQ(repeatInShape(row, {3}).data(), row.data());

    // The second argument is the number of pieces, the third the dimension to split. Each piece
    // keeps the rank, so a column of the 2x3 tensor has shape {2, 1}.
    auto cols = chunk(t, 3, 1);
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[1].getShape(), (ShapeType{2, 1}));
    EXPECT_EQ(cols[1].data(), (std::vector<float>{2, 5}));
    auto rows = chunk(t, 2, 0);
    EXPECT_EQ(rows[1].data(), (std::vector<float>{4, 5, 6}));
    EXPECT_TRUE(chunk(Tensor(), 1, 0).empty());

    Tensor w({1, 2, 3, 4, 5, 6}, {2, 3});
    // Appending drops as many leading entries along the dimension as it adds, so the element count
    // stays 6. Here each row loses its first value: {1, 2, 3} becomes {2, 3, 7}. Along dimension 0
    // below, the whole first row goes.
    w.shiftAppend(Tensor({7, 8}, {2, 1}), 1);
    EXPECT_EQ(w.data(), (std::vector<float>{2, 3, 7, 5, 6, 8}));
    w.shiftAppend(Tensor({9, 9, 9}, {1, 3}), 0);
    EXPECT_EQ(w.data(), (std::vector<float>{5, 6, 8, 9, 9, 9}));
}

TEST(Tensor, Printing) {
    std::ostringstream out;
    // Each insertion ends its own line, so the two tensors follow each other without a separator.
    out << Tensor({1.5f, 2, 3, 4}, {2, 2}) << Tensor();
    EXPECT_EQ(out.str(), "Tensor: {1.5, 2, 3, 4} Shape: {2, 2}\nTensor: { Shape: {0}\n");
}
