#include <gtest/gtest.h>

#include <cmath>

#include "DfModelContainer.h"
#include "DfTestSupport.h"
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"
#include "common/QimException.h"
#include "support/TempDir.h"

using namespace TOLVA::Audio;
using namespace TOLVA::Audio::NoiseCancellation;
using dfnet_test::ModelShape;

namespace {

std::vector<uint8_t> networkBytes() {
    const std::string bytes = tolva_test::readFile(std::string(TOLVA_MODELS_DIR) + "/df_fixture.ort");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// The processor loads its network from the container through the inference engine
// and runs it with its recurrent state: the fixture passes every frame unchanged.
TEST(DfProcessorEngine, RunsAnOrtNetworkFromTheContainer) {
    const auto bytes = dfnet_test::dfModelContainer(ModelShape{}, networkBytes());
    const Configuration config{48000, L"", bytes.data(), bytes.size()};
    DfProcessor processor(StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000}, config);
    std::vector<float> previous(480, 0.0f);
    for (size_t f = 0; f < 6; ++f) {
        std::vector<float> frame(480);
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<float>(6000.0 * std::sin(2.0 * M_PI * 300.0 * static_cast<double>(480 * f + i) / 48000.0));
        }
        PerFrameConfiguration value;
        value.skipStats = false;
        const auto out = processor.process(frame, value);
        ASSERT_EQ(out.size(), 480u);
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
    EXPECT_EQ(message.rfind("DfProcessor::initInferEngine(): Failed to load network: ", 0), 0u) << message;
    EXPECT_NE(message.find("there are no Weight version in Weight"), std::string::npos) << message;
}
