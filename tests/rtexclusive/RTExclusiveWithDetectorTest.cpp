/*
 * Runs short frames through the processor with a detector that computes its own probabilities, and
 * checks which bypass values reach the cleaner and how the detector's errors come out. The
 * detector's model container is assembled in memory and handed over as pointer and size, while the
 * cleaner only records into the World that the fixture publishes through World::current(). Each
 * test builds a Proc, pushes frames, then reads `world` for what the cleaner saw and `handler` for
 * what the caller got. The fixture owns the bytes, the world and the handler, so they outlive a
 * processor that is local to a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FakeChildren.h"
#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"
#include "ringtone/RingtoneFixtures.h"

// The processor with the real ringtone detector (built through its factory from a
// small classifier container) and a stand-in noise-cancellation child.
namespace TOLVA::Testing::RtExclusive {
namespace {

namespace RT = Audio::RTExclusiveNC;
using Handler = NC::ResultHandlerWithStats<short>;

// Children policy for the processor that mixes two sources: the detector comes from
// FactoryChildren, the cleaner from FakeChildren. Both functions keep the signatures the processor
// calls, so only the origin of each child differs from the other test setups.
struct DetectorAndFakeCleaner {
    static RT::ChildProcessor<short> makeRingtone(const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,
                                                  const RD::Configuration& configuration,
                                                  std::shared_ptr<RD::ResultHandler> handler) {
        return RT::FactoryChildren<short, Handler>::makeRingtone(sdkConfig, descriptor, configuration,
                                                                 std::move(handler));
    }
    static RT::ChildProcessor<short> makeNc(const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,
                                            const NC::Configuration& configuration,
                                            std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier,
                                            std::shared_ptr<Handler> handler) {
        return FakeChildren<short, Handler>::makeNc(sdkConfig, descriptor, configuration, std::move(supplier),
                                                    std::move(handler));
    }
};

using Proc = RT::Processor<short, Handler, DetectorAndFakeCleaner>;

// Packs the classifier file, the detector document and the main configuration into one container.
std::vector<uint8_t> detectorContainer() {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/ringtone_classifier.ort", std::ios::binary);
    // istreambuf_iterator copies raw bytes, whitespace included, and the empty braces stand for
    // the end-of-stream iterator.
    std::vector<uint8_t> model((std::istreambuf_iterator<char>(in)), {});
    return ringtone_test::container(ringtone_test::detectorDocument().dump(), ringtone_test::mainConfig("ONNX"), model);
}

// One 480-sample frame of a sine that gets louder per frame: amplitude 2000 for frame 0 and 12000
// for frame 5. The sample offset 480 * frameIndex keeps the phase running across frames. The
// amplitude must stay within short, which holds up to frame index 15 (32000).
std::vector<short> tone(size_t frameIndex) {
    std::vector<short> v(480);
    const double amplitude = 2000.0 * static_cast<double>(frameIndex + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<short>(amplitude * std::sin(0.05 * static_cast<double>(i + 480 * frameIndex)));
    }
    return v;
}

class RtExclusiveWithDetector : public ::testing::Test {
protected:
    RtExclusiveWithDetector() { World::current() = &world; }
    ~RtExclusiveWithDetector() override { World::current() = nullptr; }

    // The returned configuration borrows `bytes` by pointer and does not copy it, so the fixture
    // member must stay unchanged while the configuration is in use.
    RT::Configuration configurationWith(float threshold) const {
        return RT::Configuration{48000, threshold, L"", L"nc.tiv", bytes.data(), bytes.size(), nullptr, 0};
    }

    World world;
    std::vector<uint8_t> bytes = detectorContainer();
    std::shared_ptr<RecordingHandler<short, Handler>> handler = std::make_shared<RecordingHandler<short, Handler>>();
};

// The detector's own probabilities decide the bypass: a lone detector on the same
// frames gives the reference, and the threshold is one of them, so that frame
// (equal, not above) is cleaned.
TEST_F(RtExclusiveWithDetector, DetectorProbabilitiesDecideTheBypass) {
    // Reference run: a detector outside the processor, fed the same frames from the same
    // container, records the probability of each frame.
    ringtone_test::Recorder reference;
    auto lone = createFrameProcessor<short, Audio::StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        SdkConfig{}, ringtone_test::k48k10ms, RD::Configuration{L"", bytes.data(), bytes.size()}, reference.handler());
    constexpr size_t kFrames = 6;
    for (size_t i = 0; i < kFrames; ++i) lone->process(tone(i));
    ASSERT_EQ(reference.probabilities.size(), kFrames);
    // Taking the threshold from frame 2 makes that frame an exact tie, so a comparison with >=
    // instead of > would show up there.
    const float threshold = reference.probabilities[2];

    // A new detector starts from fresh state, so its frames line up one to one with the reference
    // run.
    Proc processor(SdkConfig{}, ringtone_test::k48k10ms, configurationWith(threshold), nullptr, handler);
    for (size_t i = 0; i < kFrames; ++i) processor.process(tone(i));
    ASSERT_EQ(world.supplied.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(world.supplied[i].bypass, reference.probabilities[i] > threshold) << "frame " << i;
    }
    EXPECT_FALSE(world.supplied[2].bypass);
    // Guards against an empty proof: if no frame rose above the threshold, the loop above would
    // pass with every bypass false.
    EXPECT_TRUE(std::any_of(world.supplied.begin(), world.supplied.end(), [](const auto& v) { return v.bypass; }));
    EXPECT_EQ(handler->results.size(), kFrames);
}

// A frame of another length fails in the detector with its own message; the cleaner
// does not run and nothing reaches the caller.
TEST_F(RtExclusiveWithDetector, WrongFrameLengthFailsInTheDetector) {
    Proc processor(SdkConfig{}, ringtone_test::k48k10ms, configurationWith(0.97f), nullptr, handler);
    try {
        // 481 samples is one more than the 480 that 10 ms at 48 kHz holds.
        processor.process(std::vector<short>(481, 0));
        FAIL() << "no exception";
    } catch (const COMMON::QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
    }
    EXPECT_TRUE(world.supplied.empty());
    EXPECT_TRUE(handler->results.empty());
}

// The detector's construction errors pass unchanged and no cleaner is built.
TEST_F(RtExclusiveWithDetector, DetectorConstructionErrorPassesUnchanged) {
    RT::Configuration configuration = configurationWith(0.97f);
    // The data pointer stays set and only the size becomes zero, so the failure comes from the
    // size check.
    configuration.ringtoneModelDataSize = 0;
    try {
        Proc processor(SdkConfig{}, ringtone_test::k48k10ms, configuration, nullptr, handler);
        FAIL() << "no exception";
    } catch (const COMMON::QimInvalidConfigurationException& e) {
        EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
    }
    // The cleaner's configuration is recorded when the cleaner is made, so an unset value shows
    // that construction stopped at the detector.
    EXPECT_FALSE(world.ncConfiguration.has_value());
}

}  // namespace
}  // namespace TOLVA::Testing::RtExclusive
