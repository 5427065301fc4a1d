#include <gtest/gtest.h>

#include <cstdlib>

#include "FuzzReplay.h"
#include "OptionsFuzzEntry.h"
#include "support/TempDir.h"

using tolva_fuzz::SeedOutcomes;

// The option-document fuzz target's seeds and bounded mutations of them, in a
// directory of their own (test model, engine working directory). The records they
// write are filtered out, so that standard error keeps only what a sanitizer says.
// Two seeds open a session; the other two are refused on the way.
TEST(OptionsFuzzReplay, SeedsAndBoundedMutations) {
    setenv("QX_NC_LOG", "off", 1);
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    tolva_fuzz::writeOptionsFuzzModel();
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_OPTIONS_CORPUS, tolva_fuzz::fuzzOptions, 300),
              (SeedOutcomes{{"arrays", true}, {"refusals", false}, {"unregistered", false}, {"valid", true}}));
}
