#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"
#include "dfnet/DfModelContainer.h"
#include "dfnet/DfReference.h"
#include "ringtone/RingtoneFixtures.h"
#include "sdk/InheritedLambda.h"

// The processor as the registry makes it, over the real detector and a real
// noise-cancellation child on a small deep-filter network that masks (0.25 on every
// bin, a two-tap filter): what reaches the caller must be what a lone
// noise-cancellation processor delivers when it is given, frame by frame, the bypass
// of a lone detector and the supplier's level and flags; and that is the unmasked
// input on the frames the detector marks as ringtone, the masked one on the others.
namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RT = TOLVA::Audio::RTExclusiveNC;
namespace RD = TOLVA::Audio::RingtoneDetection;
using TOLVA::SdkConfig;
using TOLVA::Audio::StreamDescriptor;

namespace {

using RH = NC::ResultHandlerWithStats<float>;
constexpr StreamDescriptor kStream{TOLVA::Audio::FrameDuration::Ms10, TOLVA::Audio::SamplingRate::Hz48000};
constexpr size_t kFrames = 8;

std::vector<uint8_t> readModel(const std::string& name) {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<float> frameAt(size_t f) {
    std::vector<float> frame(480);
    const double amplitude = 0.05 * static_cast<double>(f + 1);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<float>(amplitude * std::sin(0.05 * static_cast<double>(480 * f + i)));
    }
    return frame;
}

struct Recorder {
    std::vector<RH::value_type> results;
    std::shared_ptr<RH> handler() {
        auto record = [this](RH::value_type& r) { results.push_back(r); };
        return std::make_shared<TOLVA::InheritedLambdaForHandler<RH, RH::value_type&, decltype(record)>>(record);
    }
};

void expectSameResult(const RH::value_type& a, const RH::value_type& b, size_t f) {
    EXPECT_EQ(a.frame, b.frame) << "frame " << f;
    EXPECT_EQ(a.stats.voiceLevel, b.stats.voiceLevel) << "frame " << f;
    EXPECT_EQ(a.stats.noiseLevel, b.stats.noiseLevel) << "frame " << f;
    EXPECT_EQ(a.stats.csdVerdict, b.stats.csdVerdict) << "frame " << f;
    EXPECT_EQ(a.stats.talkTimeMs, b.stats.talkTimeMs) << "frame " << f;
    EXPECT_EQ(a.stats.noiseIntensityTimeMs, b.stats.noiseIntensityTimeMs) << "frame " << f;
    EXPECT_EQ(a.stats.csdTimeMs, b.stats.csdTimeMs) << "frame " << f;
}

}  // namespace

TEST(RtExclusiveEndToEnd, DeliversWhatTheNoiseCancellationChildMakesOfTheDetectorsVerdict) {
    const auto ringtone = ringtone_test::container(ringtone_test::detectorDocument().dump(),
                                                   ringtone_test::mainConfig("ONNX"), readModel("ringtone_classifier.ort"));
    const auto nc = dfnet_test::dfModelContainer(dfnet_test::ModelShape{}, readModel("df_masking_fixture.ort"));

    // The reference: a lone detector, then a lone cleaner told its verdicts.
    ringtone_test::Recorder probabilities;
    auto detector = TOLVA::createFrameProcessor<float, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        SdkConfig{}, kStream, RD::Configuration{L"", ringtone.data(), ringtone.size()}, probabilities.handler());
    for (size_t f = 0; f < kFrames; ++f) detector->process(frameAt(f));
    ASSERT_EQ(probabilities.probabilities.size(), kFrames);
    const float threshold = probabilities.probabilities[3];

    size_t frameIndex = 0;
    auto told = [&] {
        return NC::PerFrameConfiguration{probabilities.probabilities[frameIndex] > threshold, false, false, true, 60.0f};
    };
    Recorder expected;
    auto lone = TOLVA::createFrameProcessor<float, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier,
                                            RH>(
        SdkConfig{}, kStream, NC::Configuration{48000, L"", nc.data(), nc.size()},
        std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(told)>>(told),
        expected.handler());
    for (frameIndex = 0; frameIndex < kFrames; ++frameIndex) lone->process(frameAt(frameIndex));

    // The processor, with a supplier asking for statistics at level 60.
    auto ask = [] { return RT::PerFrameConfiguration{false, false, true, 60.0f}; };
    Recorder actual;
    auto processor =
        TOLVA::createFrameProcessor<float, StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier, RH>(
            SdkConfig{}, kStream,
            RT::Configuration{48000, threshold, L"", L"", ringtone.data(), ringtone.size(), nc.data(), nc.size()},
            std::make_shared<TOLVA::InheritedLambdaForSupplier<RT::PerFrameConfigurationSupplier, decltype(ask)>>(ask),
            actual.handler());
    EXPECT_EQ(processor->enabled.load(), 0);
    for (size_t f = 0; f < kFrames; ++f) processor->process(frameAt(f));

    ASSERT_EQ(actual.results.size(), kFrames);
    ASSERT_EQ(expected.results.size(), kFrames);
    for (size_t f = 0; f < kFrames; ++f) expectSameResult(actual.results[f], expected.results[f], f);
    EXPECT_GT(actual.results.back().stats.voiceLevel, 0);  // statistics were computed

    // Against the deep-filter reference told the detector's verdicts (16-bit scale inside).
    const dfnet_test::ModelShape shape;
    dfnet_test::DfReference reference(shape.step, shape.step, shape.numFreqs, dfnet_test::kMaskingFixtureMask,
                                      dfnet_test::maskingFixtureCoefficients(shape.dfOrder, shape.numFreqs));
    size_t ringtoneFrames = 0;
    for (size_t f = 0; f < kFrames; ++f) {
        const bool ringtone = probabilities.probabilities[f] > threshold;
        ringtoneFrames += ringtone ? 1 : 0;
        std::vector<float> scaled = frameAt(f);
        for (float& x : scaled) x *= 32768.0f;
        const std::vector<double> want = reference.process(scaled, ringtone, 60.0, false);
        ASSERT_EQ(actual.results[f].frame.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(actual.results[f].frame[i], want[i] / 32768.0, 2e-6) << "frame " << f << " sample " << i;
        }
    }
    // Both kinds of frame occur.
    EXPECT_GT(ringtoneFrames, 0u);
    EXPECT_LT(ringtoneFrames, kFrames);
}
