#pragma once

#include <cstddef>
#include <vector>

namespace TOLVA::DSP {

// Window generators for short-time analysis. Values are computed in double and
// stored as float. The pointer forms write exactly n values; n above the given
// capacity (or a null buffer) is refused rather than written past the end.
class WindowFunctions {
public:
    // Symmetric: 0.5 - 0.5 cos(2 pi i / (n - 1)); meant for n >= 2.
    void generateHanningWindowVector(std::size_t n, float* out, std::size_t capacity);
    void generateHanningWindowVector(std::vector<float>& v);

    // Symmetric: 0.54 - 0.46 cos(2 pi i / (n - 1)); meant for n >= 2.
    void generateHammingWindowVector(std::size_t n, float* out, std::size_t capacity);
    void generateHammingWindowVector(std::vector<float>& v);

    // Periodic power-complementary window: sin(pi/2 sin^2(pi i / n)).
    void generateVorbisWindowVector(std::size_t n, float* out, std::size_t capacity);
    void generateVorbisWindowVector(std::vector<float>& v);

    // Periodic for even n; for odd n the last value is 0.
    void generateTriangularWindowVector(std::size_t n, float* out, std::size_t capacity);
    void generateTriangularWindowVector(std::vector<float>& v);
};

}  // namespace TOLVA::DSP
