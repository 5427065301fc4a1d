/*
 * Implements a row-major float matrix kept in one vector plus a row and a column count. The sizing
 * constructors forward to the matching resize, which checks the shape and any source before
 * storing, and sets the counts last. Moves and clear also keep vector and counts in step, while
 * initParams and resetParams change the counts alone. The accessors check indices against the
 * counts and then compute an offset into the vector.
 */
#include "containers/Matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/QimException.h"

namespace TOLVA::Containers {

using COMMON::QimException;

namespace {

constexpr const char* kFile = "tolva_matrix";

// r * c, or nothing when the product does not fit in size_t (sizes can come from files).
bool elementCount(size_t r, size_t c, size_t& count) { return !__builtin_mul_overflow(r, c, &count); }

// The shape rule shared by every shaping operation: rows * cols is 0 only for 0 x 0.
// An overflowing product is refused the same way.
size_t checkedShape(size_t r, size_t c) {
    size_t count = 0;
    // 0 x 5 gives a count of 0 with one side nonzero and is refused; 0 x 0 passes.
    if (!elementCount(r, c, count) || (count == 0 && (r != 0 || c != 0))) {
        throw QimException("Matrix::initParams: assert(r * c != 0 || (r == 0 && c == 0))", kFile, 251, "initParams");
    }
    return count;
}

// An overflowing product counts as a mismatch. The line argument only ends up in the message text.
void checkSourceSize(size_t r, size_t c, size_t available, int line) {
    size_t count = 0;
    if (!elementCount(r, c, count) || count != available) {
        throw QimException("Matrix::resize: r * c is not equal to v.size()", kFile, line, "resize");
    }
}

}  // namespace

Matrix::Matrix(size_t r, size_t c) { resize(r, c); }

Matrix::Matrix(size_t r, size_t c, const float* src) { resize(r, c, src); }

Matrix::Matrix(size_t r, size_t c, const std::vector<float>& v) { resize(r, c, v); }

Matrix::Matrix(size_t r, size_t c, std::vector<float>&& v) { resize(r, c, std::move(v)); }

Matrix::Matrix(Matrix&& m) noexcept : values(std::move(m.values)), rows(m.rows), cols(m.cols) {
    m.values.clear();
    // Without this the source would keep its old row and column counts over an empty vector.
    m.resetParams();
}

Matrix& Matrix::operator=(Matrix&& m) noexcept {
    // On self-assignment the clearing below would wipe the matrix's own elements.
    if (this != &m) {
        values = std::move(m.values);
        rows = m.rows;
        cols = m.cols;
        m.values.clear();
        m.resetParams();
    }
    return *this;
}

Matrix Matrix::copy() const {
    Matrix result;
    result.values = values;
    result.rows = rows;
    result.cols = cols;
    return result;
}

void Matrix::resize(size_t r, size_t c) {
    const size_t count = checkedShape(r, c);
    // Elements keep their linear index, not their row and column: going from 2 x 3 to 3 x 2,
    // element (1, 0) at index 3 becomes (1, 1). Added elements are zero. If the allocation throws,
    // the counts are still the old ones.
    values.resize(count);
    rows = r;
    cols = c;
}

void Matrix::resize(size_t r, size_t c, const float* src) {
    if (src == nullptr) {
        throw QimException("Matrix::resize: src is null", kFile, 133, "resize");
    }
    const size_t count = checkedShape(r, c);
    // src must hold count floats and must not point into this matrix's own storage, which assign
    // may overwrite or release while reading.
    values.assign(src, src + count);
    rows = r;
    cols = c;
}

void Matrix::resize(size_t r, size_t c, const std::vector<float>& v) {
    checkSourceSize(r, c, v.size(), 111);
    // Still needed after the size check: 0 x 5 with an empty vector matches in size and is refused
    // only here.
    checkedShape(r, c);
    // v can be this matrix's own vector, obtained through vector(); then only the shape changes.
    if (&v != &values) {
        values = v;
    }
    rows = r;
    cols = c;
}

void Matrix::resize(size_t r, size_t c, std::vector<float>&& v) {
    checkSourceSize(r, c, v.size(), 122);
    checkedShape(r, c);
    // For the matrix's own vector, the move and clear would lose the elements that the new shape
    // is meant to describe.
    if (&v != &values) {
        // Taking over v's storage releases ours; v is left empty.
        values = std::move(v);
        v.clear();
    }
    rows = r;
    cols = c;
}

void Matrix::clear() {
    values.clear();
    resetParams();
}

// Leaves the elements in place; clear() is the call that drops both.
void Matrix::resetParams() {
    rows = 0;
    cols = 0;
}

// Does not touch the elements: the caller must see that the vector holds r * c of them before rows
// are accessed.
void Matrix::initParams(size_t r, size_t c) {
    checkedShape(r, c);
    rows = r;
    cols = c;
}

float* Matrix::operator[](size_t row) {
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 151, "operator[]");
    }
    return values.data() + row * cols;
}

const float* Matrix::operator[](size_t row) const {
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 160, "operator[]");
    }
    return values.data() + row * cols;
}

float* Matrix::at(size_t row) {
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 169, "at");
    }
    // The vector checks the offset as well, so a shape set ahead of its elements raises
    // std::out_of_range here, where operator[] would return a pointer unchecked.
    return &values.at(row * cols);
}

const float* Matrix::at(size_t row) const {
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 178, "at");
    }
    return &values.at(row * cols);
}

float& Matrix::at(size_t row, size_t col) {
    // The column is tested first, so its message wins when both indices are out of range.
    if (col >= cols) {
        throw QimException("Matrix::at: column index out of range.", kFile, 187, "at");
    }
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 191, "at");
    }
    return values.at(row * cols + col);
}

const float& Matrix::at(size_t row, size_t col) const {
    if (col >= cols) {
        throw QimException("Matrix::at: column index out of range.", kFile, 200, "at");
    }
    if (row >= rows) {
        throw QimException("Matrix::at: row index out of range.", kFile, 204, "at");
    }
    return values.at(row * cols + col);
}

float* Matrix::begin(size_t row) {
    if (row >= rows) {
        throw QimException("Matrix::begin: row index out of range.", kFile, 213, "begin");
    }
    return values.data() + row * cols;
}

const float* Matrix::cbegin(size_t row) const {
    if (row >= rows) {
        throw QimException("Matrix::cbegin: row index out of range.", kFile, 222, "cbegin");
    }
    return values.data() + row * cols;
}

float* Matrix::end(size_t row) {
    if (row >= rows) {
        throw QimException("Matrix::end: row index out of range.", kFile, 231, "end");
    }
    // One past the row's last element, which is also where the next row begins; not to be
    // dereferenced for the last row.
    return values.data() + (row + 1) * cols;
}

const float* Matrix::cend(size_t row) const {
    if (row >= rows) {
        throw QimException("Matrix::cend: row index out of range.", kFile, 240, "cend");
    }
    return values.data() + (row + 1) * cols;
}

bool Matrix::isSymmetric() const noexcept {
    if (!isSquare()) {
        return false;
    }
    for (size_t i = 0; i < rows; ++i) {
        // Visits only the pairs above the diagonal, each against its mirror, with an absolute
        // tolerance. A 0 x 0 matrix counts as symmetric.
        for (size_t j = i + 1; j < cols; ++j) {
            const float diff = values[i * cols + j] - values[j * cols + i];
            if (std::fabs(static_cast<double>(diff)) > 1e-5) {
                return false;
            }
        }
    }
    return true;
}

void Matrix::transpose() noexcept {
    const size_t count = values.size();
    if (count == 0) {
        return;
    }
    // In place along the permutation's cycles: element n = i * cols + j moves to
    // j * rows + i (which is n * rows mod (count - 1)); the last element stays.
    // One visited bit per element is the only allocation.
    std::vector<bool> visited(count, false);
    // Index 0 maps to itself, so the search for cycles starts at 1 and stops before the last
    // element.
    for (size_t start = 1; start + 1 < count; ++start) {
        if (visited[start]) {
            continue;
        }
        size_t pos = start;
        float carried = values[start];
        do {
            // For 2 x 3 the cycle from 1 runs 1, 2, 4, 3 and back to 1.
            const size_t next = (pos % cols) * rows + pos / cols;
            // Drops the carried value at its destination and picks up the one it displaces; the
            // final swap of a cycle fills its start.
            std::swap(values[next], carried);
            visited[next] = true;
            pos = next;
        } while (pos != start);
    }
    // Must come last, since the index formula above uses the old shape.
    std::swap(rows, cols);
}

}  // namespace TOLVA::Containers
