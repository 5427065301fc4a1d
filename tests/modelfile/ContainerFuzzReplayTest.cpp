/*
 * Replays the stored container seeds through the fuzz entry function inside an ordinary test run
 * and compares the outcomes with a fixed table of file names. Adding, renaming or removing a seed
 * therefore needs a matching change in the table.
 */
#include <gtest/gtest.h>

#include "ContainerFuzzEntry.h"
#include "FuzzReplay.h"

using tolva_fuzz::SeedOutcomes;

// Every seed opens with its files fetched, but the one whose main configuration and
// file list are not objects.
TEST(ContainerFuzzReplay, SeedsAndBoundedMutations) {
    // The key has to be set before the replay, since encrypted.tiv is expected to open.
    tolva_fuzz::setFuzzCipherKey();
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_CONTAINER_CORPUS, tolva_fuzz::fuzzContainer, 300),
              (SeedOutcomes{{"df-huge-port.tiv", true},
                            {"df-sequence-port.tiv", true},
                            {"df-working-rate.tiv", true},
                            {"encrypted.tiv", true},
                            {"map-object.tiv", false},
                            {"nc-coefficient-number.tiv", true},
                            {"nc-delay-gap.tiv", true},
                            {"nc-frame-count-over-bound.tiv", true},
                            {"nc-mini-five-tensors.tiv", true},
                            {"nc-onnx-threads.tiv", true},
                            {"nc-step-over-bound.tiv", true},
                            {"nc.tiv", true},
                            {"odd-map.tiv", true},
                            {"ringtone-frame-count.tiv", true}}));
}
