/*
 * Builds a processor from a model container held in memory, lets it open the embedded network
 * through its default loader, and pushes synthetic 10 ms frames through it at 48 kHz. One test
 * compares the output with the previous input frame, one inspects the exception text of a network
 * that cannot be opened, and one runs processor and reference model side by side on the same
 * frames. Both keep overlap from frame to frame, so frames must be fed in order, and the
 * statistics are read straight after the frame they belong to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DfModelContainer.h"
#include "DfReference.h"
#include "DfTestSupport.h"
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"
#include "common/QimException.h"
#include "support/TempDir.h"

using namespace TOLVA::Audio;
using namespace TOLVA::Audio::NoiseCancellation;
using dfnet_test::ModelShape;

namespace {

// Copies the fixture file byte for byte out of the string returned by the reader, because the
// container builder takes a byte vector. The name is relative to the models directory given at
// compile time.
std::vector<uint8_t> networkBytes(const std::string& name = "df_fixture.ort") {
    const std::string bytes = tolva_test::readFile(std::string(TOLVA_MODELS_DIR) + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// The processor loads its network from the container through the inference engine
// and runs it with its recurrent state: the fixture passes every frame unchanged.
TEST(DfProcessorEngine, RunsAnOrtNetworkFromTheContainer) {
    const auto bytes = dfnet_test::dfModelContainer(ModelShape{}, networkBytes());
    // The configuration carries a raw pointer and a length into the container bytes, so the vector
    // has to stay alive and unmodified while the processor is constructed from it.
    const Configuration config{48000, L"", bytes.data(), bytes.size()};
    DfProcessor processor(StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000}, config);
    std::vector<float> previous(480, 0.0f);
    for (size_t f = 0; f < 6; ++f) {
        std::vector<float> frame(480);
        for (size_t i = 0; i < frame.size(); ++i) {
            // The phase runs over the absolute sample index 480 * f + i, which keeps the sine
            // continuous across frames. A phase restarted for each frame would still be legal
            // input, but would put a step at the frame borders.
            frame[i] = static_cast<float>(6000.0 * std::sin(2.0 * M_PI * 300.0 * static_cast<double>(480 * f + i) / 48000.0));
        }
        PerFrameConfiguration value;
        value.skipStats = false;
        const auto out = processor.process(frame, value);
        ASSERT_EQ(out.size(), 480u);
        // Output is due exactly one frame late: frame 0 must give silence, frame 1 the samples of
        // frame 0. The tolerance is half a unit on the 16-bit sample scale.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], previous[i], 0.5f) << "frame " << f;
        previous = frame;
    }
}

TEST(DfProcessorEngine, AFailedLoadIsAModelLoadingFailure) {
    // Bytes without a weight version, for the native path.
    const auto bytes = dfnet_test::dfModelContainer(ModelShape{}, {1, 2, 3}, "NATIVE");
    const Configuration config{48000, L"", bytes.data(), bytes.size()};
    const std::string message = dfnet_test::messageOf<TOLVA::COMMON::QimModelLoadingException>(
        [&] { DfProcessor(StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000}, config); });
    // A reverse search limited to position 0 succeeds only for a prefix, so this pins the start of
    // the message. The next check finds the inner cause anywhere behind it, which shows that
    // wrapping keeps the original text.
    EXPECT_EQ(message.rfind("DfProcessor::initInferEngine(): Failed to load network: ", 0), 0u) << message;
    EXPECT_NE(message.find("there are no Weight version in Weight"), std::string::npos) << message;
}

// On a network with a mask of 0.25 and a two-tap filter, bypass, the suppression
// level and the masked, filtered output each leave their own mark: the output and
// the statistics follow the reference row by row.
TEST(DfProcessorEngine, MasksFiltersAndBlendsAsTheReferenceDoes) {
    const ModelShape shape;
    const auto bytes = dfnet_test::dfModelContainer(shape, networkBytes("df_masking_fixture.ort"));
    const Configuration config{48000, L"", bytes.data(), bytes.size()};
    struct Row {
        bool bypass;
        float level;
    };
    for (const Row row : {Row{false, 100.0f}, Row{false, 50.0f}, Row{false, 0.0f}, Row{true, 100.0f}, Row{true, 50.0f},
                          Row{true, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "bypass " << row.bypass << " level " << row.level);
        // Processor and reference are built anew for each row. Overlap and filter history left by
        // one row would otherwise leak into the first frames of the next and blur which setting
        // caused a deviation.
        DfProcessor processor(StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000}, config);
        dfnet_test::DfReference reference(shape.step, shape.step, shape.numFreqs, dfnet_test::kMaskingFixtureMask,
                                          dfnet_test::maskingFixtureCoefficients(shape.dfOrder, shape.numFreqs));
        double worstSample = 0, worstLevel = 0;
        for (size_t f = 0; f < 30; ++f) {
            std::vector<float> frame(480);
            for (size_t i = 0; i < frame.size(); ++i) {
                // Time continues across the 30 frames up to 0.3 s. The third component has the
                // phase 7321 * t * t, so its frequency rises as 2 * 7321 * t, from 0 to about 4.4
                // kHz, and crosses many bins during the run.
                const double t = static_cast<double>(480 * f + i) / 48000.0;
                // 300 Hz falls in the filtered bins (50 Hz apart), 2500 Hz above them.
                frame[i] = static_cast<float>(4000.0 * std::sin(2.0 * M_PI * 300.0 * t) +
                                              2000.0 * std::sin(2.0 * M_PI * 2500.0 * t) +
                                              500.0 * std::sin(2.0 * M_PI * 7321.0 * t * t));
            }
            PerFrameConfiguration value;
            value.skipStats = false;
            value.publishStats = true;
            value.bypass = row.bypass;
            value.suppressionLevel = row.level;
            const std::vector<float> out = processor.process(frame, value);
            const std::vector<double> want = reference.process(frame, row.bypass, row.level, false);
            ASSERT_EQ(out.size(), want.size());
            // The worst deviation over the row is collected and judged once after the loop, which
            // gives one figure per setting instead of up to 14400 separate failures.
            for (size_t i = 0; i < out.size(); ++i) worstSample = std::max(worstSample, std::fabs(out[i] - want[i]));
            const auto stats = processor.getStats();
            worstLevel = std::max(worstLevel, std::fabs(stats.voiceLevel - dfnet_test::statLevel(reference.voiceEnergy)));
            worstLevel = std::max(worstLevel, std::fabs(stats.noiseLevel - dfnet_test::statLevel(reference.noiseEnergy)));
        }
        EXPECT_LE(worstSample, 0.02);
        EXPECT_LE(worstLevel, 1e-4);
        std::printf("[ bypass %d level %g ] worst sample %.3g, level %.3g\n", row.bypass, row.level, worstSample,
                    worstLevel);
    }
}
