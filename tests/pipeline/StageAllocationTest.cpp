#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "audio/AudioStages.h"

// Counts the heap allocations made while `counting` is set, to show which stages
// copy a frame. This binary replaces the global allocation functions for that.
namespace {
thread_local bool counting = false;
thread_local int allocations = 0;

template <typename F>
int allocationsOf(F&& f) {
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations;
}
}  // namespace

void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

using namespace TOLVA::Audio::Manipulators;

TEST(StageAllocation, ResamplerStageReadsABorrowedFrameWithoutCopyingIt) {
    const auto stage = getResamplerManipulator<FloatFrame>(480, 160);
    const FloatFrame frame(480, 100.0F);
    ASSERT_TRUE(stage.call(frame));  // the first call sizes the resampler's work buffer
    // From then on the new output vector is the only allocation.
    EXPECT_EQ(allocationsOf([&] { ASSERT_TRUE(stage.call(frame)); }), 1);
    EXPECT_EQ(allocationsOf([&] { ASSERT_TRUE(stage.call(FloatFrame(frame))); }), 2);  // the temporary, the output
}

TEST(StageAllocation, EqualLengthsPassAMovedFrameOnAndCopyABorrowedOne) {
    const auto stage = getResamplerManipulator<FloatFrame>(160, 160);
    FloatFrame frame(160, 1.0F);
    EXPECT_EQ(allocationsOf([&] { ASSERT_TRUE(stage.call(std::move(frame))); }), 0);
    const FloatFrame borrowed(160, 2.0F);
    EXPECT_EQ(allocationsOf([&] { ASSERT_TRUE(stage.call(borrowed)); }), 1);
}
