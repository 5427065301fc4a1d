/*
 * Checks that a ringtone detector which cannot work is refused while it is being built, with an
 * exception whose type and text name the cause. The tests call create, which runs the real factory
 * for a 48 kHz, 10 ms stream, and no frame is processed. Tests of the model document change a
 * fresh detectorDocument, pack it with container and pass the bytes as a blob. The configuration
 * carries just a pointer and a size, so the byte vector has to stay alive during the call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "RingtoneFixtures.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "common/QimException.h"
#include "support/ExpectThrow.h"

using namespace ringtone_test;
using TOLVA::Audio::StreamDescriptor;
namespace RD = TOLVA::Audio::RingtoneDetection;

namespace {

// T can't be deduced from the arguments, so callers name it to choose float or short samples.
template <typename T>
auto create(const RD::Configuration& configuration, std::shared_ptr<RD::ResultHandler> handler) {
    return TOLVA::createFrameProcessor<T, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        TOLVA::SdkConfig{}, k48k10ms, configuration, std::move(handler));
}

}  // namespace

// The blob pointer is set but its size is 0. The path is unusable too, so falling back to it would
// raise a file-read failure instead of the configuration error expected here.
TEST(RingtoneProcessorErrors, BlobWithoutSizeIsRefusedBeforeTheContainerIsOpened) {
    Recorder recorder;
    const uint8_t byte = 0;
    tolva_test::expectThrowWithText<TOLVA::COMMON::QimInvalidConfigurationException>(
        [&] { create<float>(RD::Configuration{L"/nonexistent", &byte, 0}, recorder.handler()); },
        "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
}

// A null blob pointer selects the path, and the leftover size of 1234 must not matter.
TEST(RingtoneProcessorErrors, WithoutBlobThePathIsOpenedWhateverTheSize) {
    Recorder recorder;
    // The path does not exist: the container reader's own failure shows the path was used.
    EXPECT_THROW(create<short>(RD::Configuration{L"/nonexistent/ringtone.tiv", nullptr, 1234}, recorder.handler()),
                 TOLVA::COMMON::QimFileReadFailureException);
}

TEST(RingtoneProcessorErrors, ConfigurationFailuresPassUnchanged) {
    Recorder recorder;
    json document = detectorDocument();
    document.erase("step");
    const auto bytes = container(document.dump());
    try {
        create<float>(RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler());
        // Without this line, a construction that succeeds would let the test pass.
        ADD_FAILURE() << "created";
    } catch (const TOLVA::COMMON::QimFileReadFailureException& e) {
        // rfind with position 0 matches only at the start, so the prefix is fixed while the detail
        // after it may vary.
        EXPECT_EQ(std::string(e.what()).rfind("RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: ", 0),
                  0u);
    }
}

// Rates outside the working range and durations that are none are refused by what is
// wrong, before anything is sized from them.
TEST(RingtoneProcessorErrors, RefusesWorkingGeometryWithoutSamples) {
    const std::string outside = " Hz is outside the working rates of 8000 to 96000 Hz.";
    // A rate of 50 is positive, yet a 4 ms frame would hold 50 * 4 / 1000 = 0.2 samples.
    // 2000000000 still fits a 32-bit int, but multiplied by 4 it no longer does.
    const std::vector<std::pair<std::function<void(json&)>, std::string>> edits = {
        {[](json& d) { d["workingSampleRate"] = 0; }, "workingSampleRate 0" + outside},
        {[](json& d) { d["workingSampleRate"] = -16000; }, "workingSampleRate -16000" + outside},
        {[](json& d) { d["workingFrameDuration"] = -4; }, "workingFrameDuration -4 ms is not a frame duration."},
        {[](json& d) { d["workingSampleRate"] = 50; }, "workingSampleRate 50" + outside},
        {[](json& d) { d["workingSampleRate"] = 2000000000; }, "workingSampleRate 2000000000" + outside},
    };
    for (const auto& [edit, reason] : edits) {
        SCOPED_TRACE(reason);
        // Built anew for each edit, so that one bad value can't hide behind an earlier one.
        json document = detectorDocument();
        edit(document);
        const auto bytes = container(document.dump());
        Recorder recorder;
        tolva_test::expectThrowWithText<TOLVA::COMMON::QimInvalidConfigurationException>(
            [&] { create<float>(RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler()); },
            "Invalid ringtone model: " + reason);
    }
}

TEST(RingtoneProcessorErrors, RefusesAMissingHandler) {
    const auto bytes = container(detectorDocument().dump());
    EXPECT_THROW(create<float>(RD::Configuration{L"", bytes.data(), bytes.size()}, nullptr),
                 TOLVA::COMMON::QimInvalidParameterException);
}

// 10 ms frames (160 samples at 16 kHz) overflow the 81 samples of a detector whose
// hops are 8 samples long; such a detector would fail on every frame.
TEST(RingtoneProcessorErrors, RefusesFramesLargerThanTheInputBuffer) {
    json document = detectorDocument();
    document["workingFrameDuration"] = 1;
    document["step"] = 8;
    document["rescaleRange"]["filterRangeEnd"] = 9;
    document["compressRate"] = 0;
    const auto bytes = container(document.dump());
    Recorder recorder;
    tolva_test::expectThrowWithText<TOLVA::COMMON::QimInvalidConfigurationException>(
        [&] { create<float>(RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler()); },
        "Invalid ringtone model: frames of 160 samples overflow the input buffer of 81.");
}
