/*
 * Runs the real detector with the real classifier network and checks its frame geometry, its one
 * report per frame, its refusal of wrong frame lengths and the agreement of float and short input.
 * Detector packs a document and the network into a container, builds the processor from it and
 * collects the reported probabilities in its recorder. Tests feed frames through process and then
 * compare the recordings, often between two detectors that differ in a single respect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "RingtoneFixtures.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "common/QimException.h"

using namespace ringtone_test;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
namespace RD = TOLVA::Audio::RingtoneDetection;

namespace {

// A file that can't be opened yields an empty vector here, not an error.
std::vector<uint8_t> classifierModel() {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/ringtone_classifier.ort", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A detector whose hop (200) is longer than a 10 ms frame at 16 kHz (160), so that
// the first frame completes no hop; 320-sample analysis frames.
json slowDocument() {
    json d = detectorDocument();
    d["workingFrameDuration"] = 20;
    d["step"] = 200;
    d["rescaleRange"]["filterRangeStart"] = 1;
    d["rescaleRange"]["filterRangeEnd"] = 65;
    return d;
}

// Owns everything one processor needs. Members are initialised in declaration order: the
// processor's initialiser reads bytes and calls recorder.handler(), so both must stay declared
// before it. Destruction runs the other way, and the struct's own reference to the processor goes
// first.
template <typename T>
struct Detector {
    explicit Detector(const json& document, const StreamDescriptor& descriptor = k48k10ms)
        : bytes(container(document.dump(), mainConfig("ONNX"), classifierModel())),
          processor(TOLVA::createFrameProcessor<T, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
              TOLVA::SdkConfig{}, descriptor, RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler())) {}
    // getParams is reached through the concrete type; the cast throws std::bad_cast if the factory
    // made something else.
    const RD::Processor<T>& typed() const { return dynamic_cast<const RD::Processor<T>&>(*processor); }

    std::vector<uint8_t> bytes;
    Recorder recorder;
    std::shared_ptr<TOLVA::FrameProcessorWithStreamDescriptor<T, StreamDescriptor>> processor;
};

// The phase runs on i + offset, so frames taken at offsets 0, 480, 960 join into one unbroken
// sine. The amplitude has to stay within the range of short, because the cast does not clamp.
std::vector<short> tone16(size_t n, size_t offset, double amplitude) {
    std::vector<short> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<short>(amplitude * std::sin(0.05 * static_cast<double>(i + offset)));
    }
    return v;
}

}  // namespace

// Sample counts are rate * milliseconds / 1000: 48000 * 10 gives 480, 16000 * 4 gives 64, and one
// 10 ms input frame becomes 160 samples at the working rate.
TEST(RingtoneProcessor, DerivesItsFrameGeometry) {
    Detector<float> d(detectorDocument());
    const auto& p = d.typed().getParams();
    EXPECT_EQ(p.inputRate, 48000u);
    EXPECT_EQ(p.inputSamples, 480u);
    EXPECT_EQ(p.inputDurationMs, 10u);
    EXPECT_EQ(p.workingRate, 16000u);
    EXPECT_EQ(p.workingSamples, 64u);
    EXPECT_EQ(p.workingDurationMs, 4u);
    EXPECT_EQ(p.workingSamplesPerInput, 160u);
    EXPECT_EQ(p.delay, 0u);
    EXPECT_EQ(d.processor->enabled.load(), 0);

    Detector<short> slow(slowDocument(), StreamDescriptor{FrameDuration::Ms20, SamplingRate::Hz16000});
    EXPECT_EQ(slow.typed().getParams().inputSamples, 320u);
    EXPECT_EQ(slow.typed().getParams().workingSamples, 320u);
    EXPECT_EQ(slow.typed().getParams().delay, 160u);  // 10 ms at 16 kHz for 20 ms frames of a 20 ms model
}

TEST(RingtoneProcessor, ReportsOncePerFrameAlsoWithoutAHop) {
    Detector<float> d(slowDocument());
    // Unread working samples before each frame's hops: 200 (the zeros of construction),
    // 360, 320, 280, 240, 200; a hop needs 400 and consumes 200.
    for (size_t i = 0; i < 6; ++i) {
        // The level rises from 0.01 to 0.06, so that successive hops see different samples and
        // p[1] and p[2] can differ.
        d.processor->process(std::vector<float>(480, 0.01f * static_cast<float>(i + 1)));
        // Fatal on purpose: the checks below index p[0] to p[5].
        ASSERT_EQ(d.recorder.probabilities.size(), i + 1);
    }
    const auto& p = d.recorder.probabilities;
    EXPECT_EQ(p[0], 0.0f);  // no hop yet
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_GT(p[i], 0.0f);
        EXPECT_LT(p[i], 1.0f);
    }
    EXPECT_NE(p[1], p[2]);
    EXPECT_EQ(p[5], p[4]);  // no hop: the previous value again
}

// The twin never sees the bad frames. Had any of their samples been kept, the two recordings could
// drift apart, so they are compared for exact equality.
TEST(RingtoneProcessor, RefusesFramesOfAnotherLengthWithoutTouchingItsState) {
    Detector<short> tested(detectorDocument());
    Detector<short> twin(detectorDocument());
    for (size_t bad : {479u, 481u, 0u}) {
        try {
            tested.processor->process(std::vector<short>(bad, 1000));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
        }
    }
    // A refused frame must not reach the result handler either.
    EXPECT_TRUE(tested.recorder.probabilities.empty());
    for (size_t i = 0; i < 4; ++i) {
        const auto frame = tone16(480, 480 * i, 8000.0);
        tested.processor->process(frame);
        twin.processor->process(frame);
    }
    EXPECT_EQ(tested.recorder.probabilities, twin.recorder.probabilities);
    EXPECT_EQ(tested.recorder.probabilities.size(), 4u);
}

TEST(RingtoneProcessor, FloatAndShortStreamsAgree) {
    Detector<short> integer(detectorDocument());
    Detector<float> floating(detectorDocument());
    for (size_t i = 0; i < 5; ++i) {
        const auto frame = tone16(480, 480 * i, 12000.0);
        std::vector<float> scaled(frame.size());
        // Dividing a 16-bit value by 32768, a power of two, is exact in float: 12000 becomes
        // 0.3662109375. That is why the probabilities can be required to be identical.
        for (size_t k = 0; k < frame.size(); ++k) scaled[k] = static_cast<float>(frame[k]) / 32768.0f;
        integer.processor->process(frame);
        floating.processor->process(scaled);
    }
    ASSERT_EQ(integer.recorder.probabilities.size(), 5u);
    EXPECT_EQ(integer.recorder.probabilities, floating.recorder.probabilities);
}

// The document is good and only the network bytes are not. The exception type is left open, and
// the extra parentheses keep the template commas from splitting the macro argument.
TEST(RingtoneProcessor, NetworkLoadingFailuresPassUnchanged) {
    const auto bytes = container(detectorDocument().dump(), mainConfig("ONNX"), bytesOf("not a model"));
    Recorder recorder;
    EXPECT_ANY_THROW((TOLVA::createFrameProcessor<float, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        TOLVA::SdkConfig{}, k48k10ms, RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler())));
    EXPECT_TRUE(recorder.probabilities.empty());
}
