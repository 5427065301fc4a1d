#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "WeightFuzzEntry.h"

TEST(WeightFuzzReplay, SeedsAndBoundedMutations) {
    const auto seeds = tolva_fuzz::replayCorpus(TOLVA_WEIGHT_CORPUS, tolva_fuzz::fuzzWeight, 500);
    EXPECT_GE(seeds, 3u);
}
