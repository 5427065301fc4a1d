#include <gtest/gtest.h>

#include "DocumentFuzzEntry.h"
#include "FuzzReplay.h"
#include "support/TempDir.h"

// The frame-processor document fuzz targets' seeds and bounded mutations of them;
// failed assertions write their dump into a directory of the test's own.
namespace {

class DocumentFuzzReplay : public ::testing::Test {
protected:
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd{dir.path()};
};

TEST_F(DocumentFuzzReplay, Classic) {
    EXPECT_GT(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/nc-document", tolva_fuzz::fuzzNcDocument, 100), 2u);
}

TEST_F(DocumentFuzzReplay, DeepFilter) {
    EXPECT_GT(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/df-document", tolva_fuzz::fuzzDfDocument, 300), 1u);
}

TEST_F(DocumentFuzzReplay, Ringtone) {
    EXPECT_GT(tolva_fuzz::replayCorpus(TOLVA_FUZZ_CORPUS "/ringtone-document", tolva_fuzz::fuzzRingtoneDocument, 300),
              1u);
}

}  // namespace
