#include <gtest/gtest.h>

#include "DocumentFuzzEntry.h"
#include "FuzzReplay.h"
#include "support/TempDir.h"

// The frame-processor document fuzz targets' seeds and bounded mutations of them;
// failed assertions write their dump into a directory of the test's own. Every seed
// builds its processor beside the gate network and runs frames through it (the deep
// filter up to its network), so what a seed reaches is exercised on each replay.
namespace {

using tolva_fuzz::SeedOutcomes;

class DocumentFuzzReplay : public ::testing::Test {
protected:
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd{dir.path()};
};

TEST_F(DocumentFuzzReplay, Classic) {
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/nc-document", tolva_fuzz::fuzzNcDocument, 100),
              (SeedOutcomes{{"demo-every-fix.json", true}, {"demo.json", true}, {"other-rate.json", true}}));
}

TEST_F(DocumentFuzzReplay, DeepFilter) {
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/df-document", tolva_fuzz::fuzzDfDocument, 300),
              (SeedOutcomes{{"16k.json", true}, {"48k.json", true}}));
}

TEST_F(DocumentFuzzReplay, Ringtone) {
    EXPECT_EQ(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/ringtone-document", tolva_fuzz::fuzzRingtoneDocument, 300),
              (SeedOutcomes{{"detector.json", true}, {"rescaled-8k.json", true}}));
}

}  // namespace
