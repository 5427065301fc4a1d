// The replaced operators below pair malloc with free; inlined into their callers GCC
// takes them for the library's operator new and warns about the pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "CleanerFixtures.h"

// Counts the allocations made on this thread while counting is on.
namespace {
thread_local bool counting = false;
thread_local size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cleaner_test {
namespace {

// Once the first frames have sized every buffer, a frame costs one allocation: the
// returned copy of the output frame. Every post-processing step and the statistics
// are switched on.
TEST(MainCleanerAllocation, WarmFramesAllocateOnlyTheReturnedFrame) {
    NCConfiguration config = smallConfig();
    config.smoothCoef = 0.5f;
    config.smoothRmModify = true;
    config.highFreqSmooth = true;
    config.enableRmThreshold = true;
    config.rmThreshold = 0.5f;
    config.energyThresholdCut.enable = true;
    config.rescaleRange.rescale = true;
    config.rescaleRange.ampl = 100.0f;
    config.volumeUp.apply = true;
    config.volumeUp.perc = 10.0f;
    config.clipFix.apply = true;
    config.clipFix.point = 1000.0f;
    config.frameCount = 2;
    Networks nets;
    nets.nc = ncNetwork(constantGains(0.7f));
    nets.nc->record = false;
    auto cleaner = nets.make(config);
    MainCleaner::FrameValue value = frameValue(60.0f);
    value.backgroundSpeakerFixEnabled = true;
    value.publishStats = true;
    cleaner->setFrameValue(value);
    std::vector<float> frame;
    for (size_t k = 0; k < 4; ++k) {
        frame = toneFrame(k);
        cleaner->cleanNoise(frame);
    }
    const std::vector<float> input = toneFrame(5);
    frame.reserve(64);
    for (size_t k = 0; k < 20; ++k) {
        frame.assign(input.begin(), input.end());
        allocations = 0;
        counting = true;
        std::optional<std::vector<float>> out = cleaner->cleanNoise(frame);
        counting = false;
        EXPECT_EQ(allocations, 1u) << "frame " << k;
    }
}

}  // namespace
}  // namespace cleaner_test
