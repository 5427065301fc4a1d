#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CleanerFixtures.h"
#include "common/Assert.h"

namespace cleaner_test {
namespace {

using TOLVA::COMMON::QimAssertException;

void runFrames(MainCleaner& cleaner, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        cleaner.setFrameValue(frameValue());
        std::vector<float> frame = toneFrame(k);
        cleaner.cleanNoise(frame);
    }
}

// Broken port layouts are failed assertions at the cleaner's own source positions.
TEST(MainCleanerErrors, PortLayoutsAreAssertions) {
    struct Case {
        std::function<std::shared_ptr<FakeNetwork>()> network;
        std::string message;
        std::string line;
    };
    const std::vector<long> in{1, -1};
    const std::vector<long> out{1, static_cast<long>(kBins)};
    const std::vector<Case> cases{
        {[&] {
             auto n = ncNetwork(constantGains(1.0f));
             n->outputs.clear();
             return n;
         },
         "Invalid input sizes.", "581"},
        {[&] { return std::make_shared<FakeNetwork>(in, out, constantGains(1.0f), "input"); }, "Invalid input name.",
         "584"},
        {[&] { return std::make_shared<FakeNetwork>(in, out, constantGains(1.0f), "Input", "Gains"); },
         "Invalid output name.", "585"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Networks nets;
        nets.nc = c.network();
        auto cleaner = nets.make(smallConfig());
        try {
            runFrames(*cleaner, 1);
            ADD_FAILURE() << "no assertion";
        } catch (const QimAssertException& e) {
            EXPECT_EQ(e.getInfo().message, c.message);
            EXPECT_EQ(e.getInfo().file, "tolva_nc_maincleaner");
            EXPECT_EQ(e.getInfo().line, c.line);
            EXPECT_EQ(e.getInfo().function, "infer");
        }
    }
}

TEST(MainCleanerErrors, OnlyFloat32NetworksRun) {
    struct Case {
        TensorPrecision precision;
        std::string message;
    };
    for (const Case& c : {Case{TensorPrecision::Float16, "FP16 models are not supported on this platform."},
                          Case{TensorPrecision::Int8,
                               "Noise cancelling networks only support float32 and float16 precisions."}}) {
        Networks nets;
        nets.nc = std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, long(kBins)},
                                                constantGains(1.0f), "Input", "Output", c.precision);
        auto cleaner = nets.make(smallConfig());
        try {
            runFrames(*cleaner, 1);
            ADD_FAILURE() << "no exception";
        } catch (const TOLVA::COMMON::QimRuntimeErrorException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Ports read from a model file are not trusted with more than they declare.
TEST(MainCleanerErrors, PortsTooSmallForTheDataAreRefused) {
    struct Case {
        std::vector<long> in;
        std::vector<long> out;
    };
    for (const Case& c : {Case{{1, 4}, {1, long(kBins)}}, Case{{1, -1}, {long(kBins), 1}}, Case{{1, -1}, {long(kBins)}},
                          Case{{1, -1}, {2, long(kBins)}}}) {
        Networks nets;
        nets.nc = std::make_shared<FakeNetwork>(c.in, c.out, constantGains(1.0f));
        auto cleaner = nets.make(smallConfig());
        EXPECT_THROW(runFrames(*cleaner, 1), TOLVA::COMMON::QimRuntimeErrorException);
    }
}

// A model file whose geometry would make the cleaner read or write outside its
// buffers is refused when the cleaner is built.
TEST(MainCleanerErrors, ConfigurationsOutsideTheLimitsAreRefused) {
    const std::vector<std::function<void(NCConfiguration&, Params&)>> breakers{
        [](NCConfiguration& c, Params&) { c.step = 0; },
        [](NCConfiguration& c, Params&) { c.step = 7; },  // N = 16 > 2 * 7
        [](NCConfiguration& c, Params&) { c.frameCount = 0; },
        [](NCConfiguration& c, Params&) { c.rescaleRange.filterRangeEnd = kBins + 1; },
        [](NCConfiguration& c, Params&) { c.rescaleRange.filterRangeStart = 5, c.rescaleRange.filterRangeEnd = 4; },
        [](NCConfiguration& c, Params&) { c.compressRate = 1; },  // 9 bins are no multiple of 4
        [](NCConfiguration& c, Params&) { c.compressRate = -1; },
        [](NCConfiguration& c, Params&) { c.normalizationParams.weight_SD.clear(); },
        [](NCConfiguration& c, Params&) { c.backgroundSpeakerFix.runFrameCount = -1.0f; },
        [](NCConfiguration&, Params& p) { p.workingDurationMs = 0; },
        [](NCConfiguration& c, Params&) { c.csdEnabled = true, c.csdConfig.step = 0; },
    };
    for (size_t i = 0; i < breakers.size(); ++i) {
        SCOPED_TRACE(i);
        NCConfiguration config = smallConfig();
        Params params = smallParams();
        breakers[i](config, params);
        Networks nets;
        EXPECT_THROW(nets.make(config, params), TOLVA::COMMON::QimInvalidConfigurationException);
    }
}

// Without a delay the first hop's block reaches in front of the output window; the
// part that can never be read is dropped. A frame that the output cannot fill yet
// is an error, not a read of stale memory.
TEST(MainCleanerErrors, ShortDelaysStayInsideTheOutputBuffer) {
    Params params = smallParams();
    params.delay = 0;
    Networks nets;
    auto cleaner = nets.make(smallConfig(), params);
    EXPECT_NO_THROW(runFrames(*cleaner, 3));

    params.workingSamplesPerInput = kStep / 2;
    Networks other;
    auto starved = other.make(smallConfig(), params);
    std::vector<float> frame = toneFrame(0, 8000.0f, kStep / 2);
    EXPECT_THROW(starved->cleanNoise(frame), TOLVA::COMMON::QimFrameProcessingException);
}

}  // namespace
}  // namespace cleaner_test
