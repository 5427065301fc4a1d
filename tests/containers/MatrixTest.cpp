/*
 * Checks a row-major float matrix: element access, the rules for changing its shape, moving and
 * copying, transposing and the symmetry test. The shape is kept beside a flat vector, so most
 * tests look at both, since an operation that updates one without the other would break indexing.
 * Failures are compared by their full exception text, including the position, and a refused call
 * must leave shape and values as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/QimException.h"
#include "containers/Matrix.h"

using TOLVA::COMMON::QimException;
using TOLVA::Containers::Matrix;

namespace {

// Builds the text QimException makes from a position. The line number is part of it, so a change
// to the number reported by Matrix fails these tests until the tables are updated.
std::string positioned(int line, const char* function, const char* message) {
    return "QIM exception was thrown in file tolva_matrix:" + std::to_string(line) + "\nFunction: " + function +
           "\nMessage: " + message;
}

// Returns a marker when nothing is thrown, so a missing exception appears as a text mismatch with
// its case number instead of ending the loop.
template <typename F>
std::string thrownText(F&& f) {
    try {
        f();
    } catch (const QimException& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Fills row by row with 1, 2, 3 and so on, so each value tells its flat index: counting(2, 3) has
// the rows 1 2 3 and 4 5 6.
Matrix counting(size_t r, size_t c) {
    std::vector<float> v(r * c);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(i + 1);
    }
    return Matrix(r, c, v);
}

}  // namespace

TEST(Matrix, ShapeAndElementAccess) {
    Matrix m(2, 3);
    EXPECT_EQ(m.rowSize(), 2u);
    EXPECT_EQ(m.colSize(), 3u);
    EXPECT_EQ(m.vector(), std::vector<float>(6, 0.0f));
    m.data()[5] = 9.0f;
    // Flat index 5 is row 1, column 2, since 1 * 3 + 2 = 5.
    EXPECT_EQ(m.at(1, 2), 9.0f);
    EXPECT_EQ(&m.at(1, 2), m.data() + 5);
    EXPECT_EQ(m[1], m.data() + 3);
    EXPECT_EQ(m.at(1), m.data() + 3);
    EXPECT_EQ(m.begin(1), m.data() + 3);
    // The end of a row is one past its last column: 1 * 3 + 3 = 6.
    EXPECT_EQ(m.end(1), m.data() + 6);
    const Matrix& c = m;
    EXPECT_EQ(c.cbegin(0), c.data());
    EXPECT_EQ(c.cend(0), c.data() + 3);
    EXPECT_EQ(c.at(1, 2), 9.0f);
    EXPECT_FALSE(m.isSquare());

    Matrix empty(0, 0);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), 0u);
}

TEST(Matrix, AccessFailuresCarryTheirPosition) {
    Matrix m(2, 3);
    const Matrix& c = m;
    struct Case {
        std::function<void()> call;
        int line;
        const char* function;
        const char* message;
    };
    const char* row = "Matrix::at: row index out of range.";
    const char* col = "Matrix::at: column index out of range.";
    // Calls through c pick the const overloads, which report positions of their own.
    const std::vector<Case> cases = {
        {[&] { m[2]; }, 151, "operator[]", row},
        {[&] { c[2]; }, 160, "operator[]", row},
        {[&] { m.at(2); }, 169, "at", row},
        {[&] { c.at(2); }, 178, "at", row},
        {[&] { m.at(0, 3); }, 187, "at", col},
        {[&] { m.at(2, 0); }, 191, "at", row},
        {[&] { m.at(5, 5); }, 187, "at", col},  // the column is checked first
        {[&] { c.at(0, 3); }, 200, "at", col},
        {[&] { c.at(2, 0); }, 204, "at", row},
        {[&] { m.begin(2); }, 213, "begin", "Matrix::begin: row index out of range."},
        {[&] { c.cbegin(2); }, 222, "cbegin", "Matrix::cbegin: row index out of range."},
        {[&] { m.end(2); }, 231, "end", "Matrix::end: row index out of range."},
        {[&] { c.cend(2); }, 240, "cend", "Matrix::cend: row index out of range."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(thrownText(cases[i].call), positioned(cases[i].line, cases[i].function, cases[i].message))
            << "case " << i;
    }
}

TEST(Matrix, ShapingFailuresLeaveTheMatrixUnchanged) {
    const char* shape = "Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))";
    const char* sizes = "Matrix::resize: r * c is not equal to v.size()";
    const size_t huge = size_t{1} << 63;  // huge * 2 wraps to 0 in 64 bits
    // Shared by the cases below and captured by reference, so a refused call that took its
    // argument anyway would upset later cases or the size check after the loop.
    std::vector<float> five(5, 1.0f);
    std::vector<float> none;
    struct Case {
        std::function<void(Matrix&)> call;
        int line;
        const char* function;
        const char* message;
    };
    // Products that wrap are the hard cases. huge * 2 becomes 0, which would match the empty
    // vector, and SIZE_MAX * SIZE_MAX becomes 1, which would look like a single element. Both must
    // be refused, so comparing the bare product is not enough. A 0 by 5 shape with an empty vector
    // passes the size test and is then stopped by the shape rule.
    const std::vector<Case> cases = {
        {[](Matrix& m) { m.resize(0, 3); }, 251, "initParams", shape},
        {[](Matrix& m) { m.resize(3, 0); }, 251, "initParams", shape},
        {[&](Matrix& m) { m.resize(huge, 2); }, 251, "initParams", shape},
        {[&](Matrix& m) { m.resize(SIZE_MAX, SIZE_MAX); }, 251, "initParams", shape},
        {[](Matrix& m) { m.initParams(4, 0); }, 251, "initParams", shape},
        {[](Matrix& m) { m.resize(2, 2, static_cast<const float*>(nullptr)); }, 133, "resize", "Matrix::resize: src is null"},
        {[&](Matrix& m) { m.resize(0, 5, five.data()); }, 251, "initParams", shape},
        {[&](Matrix& m) { m.resize(2, 2, five); }, 111, "resize", sizes},
        {[&](Matrix& m) { m.resize(huge, 2, none); }, 111, "resize", sizes},
        {[&](Matrix& m) { m.resize(0, 5, five); }, 111, "resize", sizes},  // the size test comes first
        {[&](Matrix& m) { m.resize(0, 5, none); }, 251, "initParams", shape},
        {[&](Matrix& m) { m.resize(2, 2, std::move(five)); }, 122, "resize", sizes},
        {[&](Matrix& m) { m.resize(huge, 2, std::move(none)); }, 122, "resize", sizes},
        {[&](Matrix& m) { m.resize(5, 0, std::move(none)); }, 251, "initParams", shape},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A new matrix for each case, so damage done by one cannot hide in or spill into the next.
        Matrix m = counting(2, 3);
        EXPECT_EQ(thrownText([&] { cases[i].call(m); }), positioned(cases[i].line, cases[i].function, cases[i].message))
            << "case " << i;
        EXPECT_EQ(m.rowSize(), 2u) << "case " << i;
        EXPECT_EQ(m.colSize(), 3u) << "case " << i;
        EXPECT_EQ(m.vector(), counting(2, 3).vector()) << "case " << i;
    }
    EXPECT_EQ(five.size(), 5u) << "a refused taking resize leaves its argument alone";
    // The constructor follows the same shape rule: one zero extent alone is refused.
    EXPECT_THROW(Matrix(0, 3), QimException);
}

TEST(Matrix, ResizeForms) {
    Matrix m = counting(2, 3);
    m.resize(3, 3);  // grows with zeros, keeps the flat positions
    EXPECT_EQ(m.vector(), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    // Shrinking keeps the first r * c values of the flat vector.
    m.resize(1, 2);
    EXPECT_EQ(m.vector(), (std::vector<float>{1, 2}));

    const float src[] = {7, 8, 9, 10};
    m.resize(2, 2, src);
    EXPECT_EQ(m.vector(), (std::vector<float>{7, 8, 9, 10}));

    m.resize(4, 1, m.vector());  // its own vector: only the shape changes
    EXPECT_EQ(m.rowSize(), 4u);
    EXPECT_EQ(m.vector(), (std::vector<float>{7, 8, 9, 10}));

    std::vector<float> taken{1, 2, 3, 4, 5, 6};
    const float* storage = taken.data();
    m.resize(3, 2, std::move(taken));
    // The same address shows that the vector's storage was taken over, not copied.
    EXPECT_EQ(m.data(), storage);
    EXPECT_TRUE(taken.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(m.at(2, 1), 6.0f);

    // Zero by zero is the one empty shape that is allowed.
    m.resize(0, 0);
    EXPECT_TRUE(m.empty());
}

TEST(Matrix, MoveCopyClearAndResetParams) {
    Matrix a = counting(2, 3);
    const float* storage = a.data();
    Matrix b(std::move(a));
    EXPECT_EQ(b.data(), storage);
    // Moving a plain integer only copies it, so the move has to zero the source's extents itself.
    // Otherwise the source would claim 2 by 3 with no values behind it.
    EXPECT_EQ(a.rowSize(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.colSize(), 0u);
    EXPECT_TRUE(a.empty());

    Matrix c;
    c = std::move(b);
    EXPECT_EQ(c.data(), storage);
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.rowSize(), 0u);

    Matrix d = c.copy();
    // copy() gives the new matrix its own storage, so later changes to one do not reach the other.
    EXPECT_NE(d.data(), c.data());
    EXPECT_EQ(d.vector(), c.vector());
    EXPECT_EQ(d.rowSize(), 2u);
    EXPECT_EQ(d.colSize(), 3u);

    const size_t capacity = d.capacity();
    d.clear();
    EXPECT_TRUE(d.empty());
    // clear() keeps the allocation, so filling the matrix again up to that size needs no new
    // memory.
    EXPECT_EQ(d.capacity(), capacity);
    EXPECT_EQ(d.rowSize(), 0u);

    c.resetParams();
    EXPECT_EQ(c.rowSize(), 0u);
    // Unlike clear(), resetParams() leaves the six values in place, so shape and size no longer
    // agree until the matrix is shaped again.
    EXPECT_EQ(c.size(), 6u);
}

TEST(Matrix, TransposeMatchesNaiveTranspose) {
    Matrix m = counting(2, 3);
    m.transpose();
    EXPECT_EQ(m.rowSize(), 3u);
    EXPECT_EQ(m.colSize(), 2u);
    // The value 2 moves from row 0, column 1 to row 1, column 0 of a matrix two columns wide, so
    // from flat index 1 to 1 * 2 + 0 = 2.
    EXPECT_EQ(m.vector(), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    std::mt19937 rng(7);
    // Extents from 1 to 40 allow square, single-row and single-column shapes. The fixed seed makes
    // a failure repeatable.
    std::uniform_int_distribution<size_t> extent(1, 40);
    for (int trial = 0; trial < 300; ++trial) {
        const size_t r = extent(rng);
        const size_t c = extent(rng);
        // All values differ, so a single misplaced element is enough to fail the comparison.
        Matrix a = counting(r, c);
        Matrix expected(c, r);
        for (size_t i = 0; i < r; ++i) {
            for (size_t j = 0; j < c; ++j) {
                expected.at(j, i) = a.at(i, j);
            }
        }
        a.transpose();
        ASSERT_EQ(a.rowSize(), c);
        ASSERT_EQ(a.colSize(), r);
        ASSERT_EQ(a.vector(), expected.vector()) << r << "x" << c;
    }

    Matrix empty;
    empty.transpose();
    EXPECT_EQ(empty.rowSize(), 0u);
}

TEST(Matrix, SymmetryTolerance) {
    // The mirrored elements differ by about 0.9e-5, which still counts as equal, while 2e-5 below
    // does not.
    Matrix m(2, 2, std::vector<float>{1, 0.5f, 0.5f + 0.9e-5f, 2});
    EXPECT_TRUE(m.isSquare());
    EXPECT_TRUE(m.isSymmetric());
    Matrix n(2, 2, std::vector<float>{1, 0.5f, 0.5f + 2e-5f, 2});
    EXPECT_FALSE(n.isSymmetric());
    // A matrix that is not square is reported as not symmetric instead of throwing, and an empty
    // one counts as symmetric.
    EXPECT_FALSE(counting(2, 3).isSymmetric());
    EXPECT_TRUE(Matrix().isSymmetric());
}
