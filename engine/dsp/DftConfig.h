#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::DSP {

// Describes one transform for the back end: the product of the lengths is the
// transform length. The kind is carried for back ends that need it.
struct DftConfig {
    int kind = 0;
    std::vector<std::size_t> lengths;
};

}  // namespace TOLVA::DSP
