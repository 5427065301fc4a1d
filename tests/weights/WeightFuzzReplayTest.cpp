#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "WeightFuzzEntry.h"

using tolva_fuzz::SeedOutcomes;

// Every seed reads as a weight record with a version, but the one whose version is a
// number.
TEST(WeightFuzzReplay, SeedsAndBoundedMutations) {
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_WEIGHT_CORPUS, tolva_fuzz::fuzzWeight, 500),
              (SeedOutcomes{{"all-types.bin", true}, {"mini.bin", true}, {"version-float.bin", false}}));
}
