#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::Containers {

// Dense row-major float matrix: element (r, c) is data[r * cols + c]. rows * cols equals
// the element count, and is 0 only for the 0 x 0 matrix. Copies are explicit (copy()) so
// that large weight matrices are never duplicated by accident.
class Matrix {
public:
    Matrix() = default;
    Matrix(size_t r, size_t c);
    Matrix(size_t r, size_t c, const float* src);
    Matrix(size_t r, size_t c, const std::vector<float>& v);
    Matrix(size_t r, size_t c, std::vector<float>&& v);
    Matrix(Matrix&& m) noexcept;
    Matrix& operator=(Matrix&& m) noexcept;
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    ~Matrix() = default;

    Matrix copy() const;

    // Every resize validates before it stores anything: a failed resize leaves the
    // matrix as it was.
    void resize(size_t r, size_t c);
    void resize(size_t r, size_t c, const float* src);
    void resize(size_t r, size_t c, const std::vector<float>& v);
    void resize(size_t r, size_t c, std::vector<float>&& v);

    void clear();
    void resetParams();
    void initParams(size_t r, size_t c);

    float* operator[](size_t row);
    const float* operator[](size_t row) const;
    float* at(size_t row);
    const float* at(size_t row) const;
    float& at(size_t row, size_t col);
    const float& at(size_t row, size_t col) const;
    float* begin(size_t row);
    const float* cbegin(size_t row) const;
    float* end(size_t row);
    const float* cend(size_t row) const;

    float* data() { return values.data(); }
    const float* data() const { return values.data(); }
    std::vector<float>& vector() { return values; }
    const std::vector<float>& vector() const { return values; }

    size_t rowSize() const { return rows; }
    size_t colSize() const { return cols; }
    size_t size() const { return values.size(); }
    size_t capacity() const { return values.capacity(); }
    bool empty() const { return values.empty(); }

    bool isSquare() const { return rows == cols; }
    bool isSymmetric() const noexcept;
    void transpose() noexcept;

private:
    std::vector<float> values;
    size_t rows = 0;
    size_t cols = 0;
};

}  // namespace TOLVA::Containers
