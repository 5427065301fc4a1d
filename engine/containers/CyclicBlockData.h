#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/QimException.h"

namespace TOLVA::Containers {

// A window over a stream of floats kept in a fixed linear block. The window is
// values[start, end); appends write after it and the window is moved to the front of
// the block only when an append would run past the block's end, so with a capacity
// of several windows the moves are rare and nothing is allocated after construction.
// Owners read and write window values in place (element i is values[start + i]) and
// move the window only through advance and append.
class CyclicBlockData {
public:
    CyclicBlockData() = default;
    explicit CyclicBlockData(size_t capacity) : values(capacity, 0.0f) {}

    // Drops the n oldest values of the window.
    void advance(size_t n) {
        if (n > end - start) {
            throw COMMON::QimOutOfRangeException("CyclicBlockData::advance: advance past the end of the window.");
        }
        start += n;
    }

    void append(const float* src, size_t n) {
        float* dst = reserveTail(n);
        if (n != 0) {
            std::copy(src, src + n, dst);
        }
    }

    void append(const std::vector<float>& src) { append(src.data(), src.size()); }

    void appendZeros(size_t n) { std::fill_n(reserveTail(n), n, 0.0f); }

    size_t size() const { return end - start; }
    size_t capacity() const { return values.size(); }
    float* data() { return values.data() + start; }
    const float* data() const { return values.data() + start; }

    std::vector<float> values;
    size_t start = 0;
    size_t end = 0;

private:
    // Makes room for n values after the window and returns where they go; end already
    // counts them. A window that cannot hold n more values is refused, never overrun.
    float* reserveTail(size_t n) {
        const size_t length = end - start;
        if (n > values.size() - length) {
            throw COMMON::QimOutOfRangeException("CyclicBlockData::append: the block cannot hold the window and the appended values.");
        }
        if (end + n > values.size()) {
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(start), values.begin() + static_cast<std::ptrdiff_t>(end),
                      values.begin());
            end = length;
            start = 0;
        }
        float* dst = values.data() + end;
        end += n;
        return dst;
    }
};

}  // namespace TOLVA::Containers
