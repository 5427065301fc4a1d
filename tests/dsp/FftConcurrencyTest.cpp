/*
 * Checks that transforms give bit-identical results when many threads plan, run and destroy them
 * at once. Reference results are computed on one thread first and then only read. Each worker
 * compares its own transforms, the per-call ones and a shared instance against them, and counts
 * differences in an atomic that is checked after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "dsp/Fft.h"
#include "dsp/PerCallFft.h"

using TOLVA::DSP::Fft;

namespace {

// One transform size with its input, forward result and round trip.
struct Expected {
    std::size_t n;
    std::vector<float> signal;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> back;
};

std::vector<Expected> expectations() {
    std::vector<Expected> all;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
    // The order matters: the test takes index 2 as the 512-point case for the shared transform.
    for (std::size_t n : {256u, 320u, 512u, 960u}) {
        Expected e{n, std::vector<float>(n), {}, {}};
        for (float& x : e.signal) {
            x = dist(rng);
        }
        Fft fft(n);
        fft.computeForward(e.signal, e.spectrum);
        fft.computeBackward(e.spectrum, e.back);
        all.push_back(std::move(e));
    }
    return all;
}

// Stricter than ==, as it tells 0 from -0 and accepts no rounding difference.
bool sameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

}  // namespace

// Many sessions build, use and drop their transforms at the same time, beside
// transforms that plan on every call; one transform is also shared by all threads.
TEST(FftConcurrency, ManyThreadsCreateAndUseTransforms) {
    const auto expected = expectations();
    const Fft shared(512);
    const Expected& sharedCase = expected[2];
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            // Output buffers belong to the thread; only the transform itself is shared.
            std::vector<std::complex<float>> spectrum;
            std::vector<float> back;
            for (int round = 0; round < 20; ++round) {
                // Neighbouring threads start on different sizes, while threads 0, 4 and 8 use the
                // same size in the same round, so equal and different plans overlap.
                const Expected& e = expected[(t + round) % expected.size()];
                const Fft fft(e.n);
                for (int i = 0; i < 5; ++i) {
                    fft.computeForward(e.signal, spectrum);
                    fft.computeBackward(spectrum, back);
                    if (!sameBits(spectrum.data(), e.spectrum.data(), e.spectrum.size() * sizeof(spectrum[0])) ||
                        !sameBits(back.data(), e.back.data(), e.back.size() * sizeof(float))) {
                        ++mismatches;
                    }
                }
                TolvaTest::perCallForward(e.signal, spectrum);
                if (!sameBits(spectrum.data(), e.spectrum.data(), e.spectrum.size() * sizeof(spectrum[0]))) {
                    ++mismatches;
                }
                shared.computeForward(sharedCase.signal, spectrum);
                shared.computeBackward(spectrum, back);
                if (!sameBits(back.data(), sharedCase.back.data(), back.size() * sizeof(float))) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& th : threads) {
        // Joining first makes the count final and keeps the captured locals alive while threads
        // use them.
        th.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}
