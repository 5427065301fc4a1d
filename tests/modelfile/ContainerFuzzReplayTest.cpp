#include <gtest/gtest.h>

#include "ContainerFuzzEntry.h"
#include "FuzzReplay.h"

TEST(ContainerFuzzReplay, SeedsAndBoundedMutations) {
    tolva_fuzz::setFuzzCipherKey();
    const auto seeds = tolva_fuzz::replayCorpus(TOLVA_CONTAINER_CORPUS, tolva_fuzz::fuzzContainer, 300);
    EXPECT_GT(seeds, 3u);
}
