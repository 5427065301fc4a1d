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

template <typename T>
auto create(const RD::Configuration& configuration, std::shared_ptr<RD::ResultHandler> handler) {
    return TOLVA::createFrameProcessor<T, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        TOLVA::SdkConfig{}, k48k10ms, configuration, std::move(handler));
}

}  // namespace

TEST(RingtoneProcessorErrors, BlobWithoutSizeIsRefusedBeforeTheContainerIsOpened) {
    Recorder recorder;
    const uint8_t byte = 0;
    tolva_test::expectThrowWithText<TOLVA::COMMON::QimInvalidConfigurationException>(
        [&] { create<float>(RD::Configuration{L"/nonexistent", &byte, 0}, recorder.handler()); },
        "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
}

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
        ADD_FAILURE() << "created";
    } catch (const TOLVA::COMMON::QimFileReadFailureException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: ", 0),
                  0u);
    }
}

TEST(RingtoneProcessorErrors, RefusesWorkingGeometryWithoutSamples) {
    const std::vector<std::function<void(json&)>> edits = {
        [](json& d) { d["workingSampleRate"] = 0; },
        [](json& d) { d["workingSampleRate"] = -16000; },
        [](json& d) { d["workingFrameDuration"] = -4; },
        [](json& d) { d["workingSampleRate"] = 50; },  // no sample in a 10 ms input frame
        [](json& d) { d["workingSampleRate"] = 2000000000; },
        [](json& d) { d["workingSampleRate"] = 22050; },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        json document = detectorDocument();
        edits[i](document);
        const auto bytes = container(document.dump());
        Recorder recorder;
        tolva_test::expectThrowWithText<TOLVA::COMMON::QimInvalidConfigurationException>(
            [&] { create<float>(RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler()); },
            "Ringtone: Processor<StreamDataType>::initProcessor: Invalid working rate or frame duration.");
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
        "Ringtone: MainCleaner::MainCleaner: Invalid configuration: frames of 160 samples overflow the input buffer "
        "of 81.");
}
