#pragma once

#include <cstdint>
#include <vector>

// A model container of a realistic size for benchmarks: the demo's frame-processor
// document with a native network (modify kind) of two hidden GRU layers and about
// 88,000 parameters in all, filled with random but fixed weights. It is for measuring
// cost, not for listening: its gains are arbitrary.
namespace tolva_tools::demo {

struct BenchNetworkShape {
    int32_t features;  // network inputs and outputs: the demo's bands at the rate
    int32_t state;     // hidden width, also the recurrent state size
    int64_t parameters;
};

// The shape whose parameter count comes closest to the target at the working rate.
BenchNetworkShape benchNetworkShape(int32_t workingRate, int64_t targetParameters = 88000);

std::vector<uint8_t> benchNetworkWeights(const BenchNetworkShape& shape, uint32_t seed = 1);

std::vector<uint8_t> buildBenchContainer(int32_t workingRate);

}  // namespace tolva_tools::demo
