#include <gtest/gtest.h>

#include "FuzzReplay.h"
#include "OptionsFuzzEntry.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

// The option-document fuzz target's seeds and bounded mutations of them, in a
// directory of their own (test model, engine working directory); the records they
// write are swallowed.
TEST(OptionsFuzzReplay, SeedsAndBoundedMutations) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    tolva_fuzz::writeOptionsFuzzModel();
    tolva_test::StderrCapture capture;
    const auto seeds = tolva_fuzz::replayCorpus(TOLVA_OPTIONS_CORPUS, tolva_fuzz::fuzzOptions, 300);
    EXPECT_GT(seeds, 3u);
}
