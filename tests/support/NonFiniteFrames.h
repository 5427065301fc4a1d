#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Float frames with samples that are not finite, and the frames an engine's input
// stage must treat them as: NaN as 0, an infinity as the clamp bound of its sign
// (after the engines' scaling by 32768: 32767 and -32768).
namespace tolva_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct Poke {
    size_t frame;
    size_t sample;  // taken modulo the frame length
    float value;
};

struct NonFiniteCase {
    std::string name;
    std::vector<Poke> pokes;
};

// One NaN, one +Inf and one -Inf sample, and a burst of three frames holding nothing
// finite; all from frame 3 on, so that the engines are warm.
inline std::vector<NonFiniteCase> nonFiniteCases(size_t samplesPerFrame) {
    std::vector<Poke> burst;
    const float kinds[] = {kNaN, kInf, -kInf};
    for (size_t f = 3; f < 6; ++f) {
        for (size_t i = 0; i < samplesPerFrame; ++i) burst.push_back({f, i, kinds[(f + i) % 3]});
    }
    return {{"NaN", {{3, 17, kNaN}}}, {"PlusInf", {{3, 5, kInf}}}, {"MinusInf", {{4, 100, -kInf}}}, {"Burst", burst}};
}

inline float inputStageValue(float poked) {
    if (std::isnan(poked)) return 0.0f;
    return poked > 0.0f ? 32767.0f / 32768.0f : -1.0f;
}

// frames with the case's pokes, or (reference) with what the input stage makes of them.
inline std::vector<std::vector<float>> poked(std::vector<std::vector<float>> frames, const NonFiniteCase& c,
                                             bool reference) {
    for (const Poke& p : c.pokes) {
        auto& frame = frames.at(p.frame);
        frame[p.sample % frame.size()] = reference ? inputStageValue(p.value) : p.value;
    }
    return frames;
}

// Noise with a slowly changing level, so that gates and energy histories move.
inline std::vector<std::vector<float>> speechLikeFrames(size_t count, size_t samplesPerFrame, unsigned seed) {
    std::vector<std::vector<float>> frames(count, std::vector<float>(samplesPerFrame));
    unsigned state = seed * 2654435761u + 1u;
    for (size_t f = 0; f < count; ++f) {
        const double level = 0.05 + 0.2 * (0.5 + 0.5 * std::sin(0.7 * static_cast<double>(f)));
        for (auto& x : frames[f]) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(level * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
        }
    }
    return frames;
}

inline bool allFinite(const std::vector<float>& v) {
    for (float x : v) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// Bit for bit (so that -0 and 0 differ, and NaN would never match).
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// For every case: run(frames) on a fresh session gives its outputs; the run with the
// case's pokes must give finite outputs equal bit for bit to the reference run's.
template <typename Run>
void expectNonFiniteSamplesReplaced(size_t samplesPerFrame, unsigned seed, Run run) {
    const auto clean = speechLikeFrames(30, samplesPerFrame, seed);
    for (const auto& c : nonFiniteCases(samplesPerFrame)) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<float>> got = run(poked(clean, c, false));
        const std::vector<std::vector<float>> want = run(poked(clean, c, true));
        ASSERT_EQ(got.size(), want.size());
        for (size_t f = 0; f < got.size(); ++f) {
            ASSERT_TRUE(allFinite(got[f])) << "output " << f;
            ASSERT_TRUE(sameBits(got[f], want[f])) << "output " << f;
        }
    }
}

}  // namespace tolva_test
