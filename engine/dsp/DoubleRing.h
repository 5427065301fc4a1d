#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::DSP {

// A history of a fixed number of doubles: pushing a value drops the oldest one.
// The storage is allocated once, so feeding frames allocates nothing.
class DoubleRing {
public:
    DoubleRing(std::size_t size, double fill) : values(size, fill) {}

    std::size_t size() const { return values.size(); }

    double oldest() const { return values.empty() ? 0.0 : values[head]; }

    // Drops the oldest value and appends v as the newest.
    void push(double v) {
        if (values.empty()) {
            return;
        }
        values[head] = v;
        head = head + 1 == values.size() ? 0 : head + 1;
    }

    // Calls f(value) for the newest count values, oldest of them first.
    template <typename F>
    void forNewest(std::size_t count, F&& f) const {
        const std::size_t n = values.size();
        if (count > n) {
            count = n;
        }
        std::size_t i = (head + n - count) % (n == 0 ? 1 : n);
        for (std::size_t k = 0; k < count; ++k) {
            f(values[i]);
            i = i + 1 == n ? 0 : i + 1;
        }
    }

private:
    std::vector<double> values;
    std::size_t head = 0;  // index of the oldest value
};

}  // namespace TOLVA::DSP
