/*
 * Checks a float buffer of fixed capacity whose live window is the range from start up to end.
 * Appending extends the end, advancing drops values from the front, and the window is moved back
 * to index 0 only when the space behind it is too small. The window therefore stays contiguous and
 * can be read through data() and size(). The tests follow start and end by hand, then compare long
 * random runs with a std::deque.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "common/QimException.h"
#include "containers/CyclicBlockData.h"

using TOLVA::COMMON::QimOutOfRangeException;
using TOLVA::Containers::CyclicBlockData;

namespace {

// Copies the live values in order, leaving out what lies before start or after end.
std::vector<float> window(const CyclicBlockData& b) { return std::vector<float>(b.data(), b.data() + b.size()); }

}  // namespace

TEST(CyclicBlockData, StartsZeroedAndEmpty) {
    CyclicBlockData b(5);
    EXPECT_EQ(b.values, std::vector<float>(5, 0.0f));
    EXPECT_EQ(b.start, 0u);
    EXPECT_EQ(b.end, 0u);
    EXPECT_EQ(b.size(), 0u);
}

TEST(CyclicBlockData, CompactsOnlyWhenAnAppendWouldNotFit) {
    CyclicBlockData b(6);
    const float in[] = {1, 2, 3, 4, 5, 6, 7};
    b.append(in, 4);
    b.advance(2);
    b.append(in + 4, 2);  // exactly reaches the end: no move
    EXPECT_EQ(b.start, 2u);
    EXPECT_EQ(b.end, 6u);
    b.append(in + 6, 1);  // one more value moves the window to the front first
    EXPECT_EQ(b.start, 0u);
    EXPECT_EQ(b.end, 5u);
    EXPECT_EQ(window(b), (std::vector<float>{3, 4, 5, 6, 7}));

    // A window advanced to empty restarts at 0 when an append does not fit.
    b.advance(5);
    // The window is empty at index 5, which leaves one free place for three zeros, so it restarts
    // at the front.
    b.appendZeros(3);
    EXPECT_EQ(b.start, 0u);
    EXPECT_EQ(b.end, 3u);
    EXPECT_EQ(window(b), std::vector<float>(3, 0.0f));
}

TEST(CyclicBlockData, HistoryPatternKeepsTheNewestValues) {
    // Capacity 8, window 3, frames of 2 (advance, then append).
    CyclicBlockData b(8);
    // The window begins at 0 to 3, then becomes 2 to 5 and 4 to 7. The third frame advances to 6
    // to 7 and would end at 9, past 8, so it is moved and ends as 0 to 3: one move in three
    // frames.
    b.appendZeros(3);
    int moves = 0;
    float next = 1;
    for (int frame = 0; frame < 3; ++frame) {
        const size_t startBefore = b.start;
        b.advance(2);
        const float values[] = {next, next + 1};
        next += 2;
        b.append(values, 2);
        if (b.start < startBefore) {
            ++moves;
        }
    }
    EXPECT_EQ(window(b), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(moves, 1);
}

TEST(CyclicBlockData, InvariantOverRandomStepsAndCopies) {
    std::mt19937 rng(11);
    CyclicBlockData b(37);
    std::deque<float> model;
    float counter = 0;
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 2 == 0) {
            // The range includes 0 and the whole free space, so empty appends and a full block
            // both occur while no append overruns.
            const size_t n = rng() % (b.capacity() - model.size() + 1);
            if (rng() % 3 == 0) {
                b.appendZeros(n);
                model.insert(model.end(), n, 0.0f);
            } else {
                std::vector<float> values(n);
                for (float& v : values) {
                    // Every value is new, so a shifted or stale one cannot pass unnoticed. The
                    // count stays below 20000 * 37 = 740000, which a float holds exactly.
                    v = ++counter;
                }
                b.append(values);
                model.insert(model.end(), values.begin(), values.end());
            }
        } else {
            const size_t k = rng() % (model.size() + 1);
            b.advance(k);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(k));
        }
        ASSERT_LE(b.start, b.end);
        ASSERT_LE(b.end, b.capacity());
        ASSERT_EQ(window(b), std::vector<float>(model.begin(), model.end())) << "step " << step;
    }
    CyclicBlockData copy = b;
    // Filling the copy writes over its free places and may move its window, which would damage b
    // if they shared storage.
    copy.appendZeros(copy.capacity() - copy.size());
    EXPECT_EQ(window(b), std::vector<float>(model.begin(), model.end())) << "copies own their values";
}

TEST(CyclicBlockData, RefusesOverrunsAndLeavesTheWindowAlone) {
    CyclicBlockData b(4);
    b.appendZeros(3);
    b.advance(1);
    const std::vector<float> three(3, 1.0f);
    // The window is 1 to 3 here. The refusal must come before any move to the front, or start
    // would no longer be 1 below.
    EXPECT_THROW(b.append(three), QimOutOfRangeException);  // 2 + 3 > 4
    EXPECT_THROW(b.advance(3), QimOutOfRangeException);
    EXPECT_EQ(b.start, 1u);
    EXPECT_EQ(b.end, 3u);
    try {
        b.appendZeros(5);
        FAIL();
    } catch (const QimOutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "CyclicBlockData::append: the block cannot hold the window and the appended values.");
    }
    // A block made without a capacity still accepts an append of nothing.
    CyclicBlockData none;
    EXPECT_NO_THROW(none.appendZeros(0));
    EXPECT_THROW(none.append(three), QimOutOfRangeException);
}
