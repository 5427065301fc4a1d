/*
 * Checks the window generators against small tables, exact float results and the overlap property
 * of the Vorbis window. Each table row binds the pointer and vector overloads of one generator, so
 * both are driven with the same length and must agree bit for bit. The pointer overload also takes
 * the buffer's capacity, and its bounds, null and zero-length handling is tested apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/QimException.h"
#include "dsp/WindowFunctions.h"

using TOLVA::DSP::WindowFunctions;

namespace {

using PointerForm = void (WindowFunctions::*)(std::size_t, float*, std::size_t);
using VectorForm = void (WindowFunctions::*)(std::vector<float>&);

// The size of expected is also the window length the tests request, so a new row needs no separate
// count.
struct WindowCase {
    const char* name;
    PointerForm pointerForm;
    VectorForm vectorForm;
    std::vector<float> expected;
};

// The member types of WindowCase select the overload, which is why the same function name can
// appear twice in a row.
const std::vector<WindowCase>& windowCases() {
    // Hann and Hamming are symmetric, dividing by n - 1, while Vorbis divides by n: for n = 4, i =
    // 1 it gives sin(pi/2 * 0.5) = 0.7071. The triangle peaks at n / 2, and an odd length ends on
    // 0 where 1 - 4/5 would give 0.2.
    static const std::vector<WindowCase> cases = {
        {"hann5", &WindowFunctions::generateHanningWindowVector, &WindowFunctions::generateHanningWindowVector,
         {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {"hamming5", &WindowFunctions::generateHammingWindowVector, &WindowFunctions::generateHammingWindowVector,
         {0.08f, 0.54f, 1.0f, 0.54f, 0.08f}},
        {"vorbis4", &WindowFunctions::generateVorbisWindowVector, &WindowFunctions::generateVorbisWindowVector,
         {0.0f, 0.70710678f, 1.0f, 0.70710678f}},
        {"triangular5", &WindowFunctions::generateTriangularWindowVector,
         &WindowFunctions::generateTriangularWindowVector, {0.0f, 0.4f, 1.0f, 0.6f, 0.0f}},
        {"triangular4", &WindowFunctions::generateTriangularWindowVector,
         &WindowFunctions::generateTriangularWindowVector, {0.0f, 0.5f, 1.0f, 0.5f}},
    };
    return cases;
}

}  // namespace

TEST(WindowFunctions, TableOfValuesInBothFormsWritingExactlyN) {
    WindowFunctions w;
    for (const auto& c : windowCases()) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.expected.size();
        std::vector<float> buffer(n + 2, -7.0f);  // sentinels past n stay untouched
        (w.*c.pointerForm)(n, buffer.data(), buffer.size());
        std::vector<float> vec(n, -7.0f);
        (w.*c.vectorForm)(vec);
        for (std::size_t i = 0; i < n; ++i) {
            // The table is matched within a tolerance, but the two overloads must produce
            // identical floats.
            EXPECT_NEAR(buffer[i], c.expected[i], 1e-6f) << "i=" << i;
            EXPECT_EQ(vec[i], buffer[i]) << "i=" << i;
        }
        EXPECT_EQ(buffer[n], -7.0f);
        EXPECT_EQ(buffer[n + 1], -7.0f);
    }
}

TEST(WindowFunctions, ExactRoundingOfTriangularSecondHalf) {
    // 1 - (2j/n) is taken in float after rounding the quotient to float.
    WindowFunctions w;
    // With n = 7 the peak is at index 3, so indexes 4 and 5 use j = 1 and 2. Index 6 is exactly 0,
    // not 1 - 6/7.
    std::vector<float> v(7);
    w.generateTriangularWindowVector(v);
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(v[4], 1.0f - static_cast<float>(2.0 / 7.0));
    EXPECT_EQ(v[5], 1.0f - static_cast<float>(4.0 / 7.0));
    EXPECT_EQ(v[6], 0.0f);
    EXPECT_EQ(v[1], static_cast<float>(2.0 / 7.0));
}

// Squares half a window apart must sum to 1, so applying the window before and after processing at
// half overlap restores the level. For n = 4, i = 1 this is 0.5 + 0.5.
TEST(WindowFunctions, VorbisIsPrincenBradley) {
    WindowFunctions w;
    for (std::size_t n : {8u, 256u, 320u, 512u, 960u}) {
        std::vector<float> v(n);
        w.generateVorbisWindowVector(v);
        // The window starts at zero but doesn't end there, as expected when it divides by n.
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_NE(v[n - 1], 0.0f);
        for (std::size_t i = 0; i < n / 2; ++i) {
            const double a = v[i];
            const double b = v[i + n / 2];
            ASSERT_NEAR(a * a + b * b, 1.0, 1e-6) << "n=" << n << " i=" << i;
        }
    }
}

TEST(WindowFunctions, PointerFormRefusesShortBufferAndWritesNothingForZero) {
    WindowFunctions w;
    std::vector<float> buffer(4, -7.0f);
    for (const auto& c : windowCases()) {
        SCOPED_TRACE(c.name);
        // Five samples don't fit a capacity of 4. The next call would fit, so its null pointer
        // alone causes the different exception.
        EXPECT_THROW((w.*c.pointerForm)(5, buffer.data(), 4), TOLVA::COMMON::QimOutOfRangeException);
        EXPECT_THROW((w.*c.pointerForm)(3, nullptr, 4), TOLVA::COMMON::QimInvalidParameterException);
        (w.*c.pointerForm)(0, buffer.data(), 0);
        (w.*c.pointerForm)(0, nullptr, 0);
        // The buffer is shared by all rows, so this also shows that the refused call wrote nothing
        // before throwing.
        EXPECT_EQ(buffer, std::vector<float>(4, -7.0f));
    }
    // The vector form takes its length from the argument and must accept an empty one without
    // throwing.
    std::vector<float> empty;
    w.generateVorbisWindowVector(empty);
    EXPECT_TRUE(empty.empty());
}
