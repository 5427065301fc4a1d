#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "common/QimException.h"
#include "dfnet/DfModelContainer.h"
#include "ncproc/NcProcFixtures.h"
#include "ringtone/RingtoneFixtures.h"
#include "sdk/InheritedLambda.h"
#include "support/AddressSpaceLimit.h"

// Sizes read from a model are bounded before anything of that size is built: each
// row opens a processor on a container with one size far over its bound, in a child
// whose address space is limited, so that a missing bound shows as an allocation
// failure (or as a later, different error) instead of a machine that swaps.
namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RD = TOLVA::Audio::RingtoneDetection;
using TOLVA::SdkConfig;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
using json = nlohmann::json;

namespace {

constexpr StreamDescriptor kStream{FrameDuration::Ms10, SamplingRate::Hz48000};

// The refusal text of building a noise-cancellation processor over the container.
std::string openNc(const std::vector<uint8_t>& bytes, int32_t outputRate = 48000) {
    using RH = NC::ResultHandlerWithStats<float>;
    auto ignore = [](RH::value_type&) {};
    auto handler = std::make_shared<TOLVA::InheritedLambdaForHandler<RH, RH::value_type&, decltype(ignore)>>(ignore);
    NC::Configuration c{outputRate, L"", bytes.data(), bytes.size()};
    try {
        TOLVA::createFrameProcessor<float, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier, RH>(
            SdkConfig{}, kStream, c, nullptr, handler);
    } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
        return std::string("configuration: ") + e.what();
    } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
        return std::string("parameter: ") + e.what();
    }
    return "opened";
}

std::string openRingtone(const json& document) {
    const auto bytes = ringtone_test::container(document.dump(), ringtone_test::mainConfig("NATIVE"));
    ringtone_test::Recorder recorder;
    try {
        TOLVA::createFrameProcessor<float, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
            SdkConfig{}, kStream, RD::Configuration{L"", bytes.data(), bytes.size()}, recorder.handler());
    } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
        return std::string("configuration: ") + e.what();
    }
    return "opened";
}

std::vector<uint8_t> classic(const std::function<void(json&)>& edit) {
    json document = ncproc_test::fpDoc(48000);
    edit(document);
    return ncproc_test::container(false, document.dump());
}

std::vector<uint8_t> deepFilter(const std::function<void(dfnet_test::ModelShape&)>& edit) {
    dfnet_test::ModelShape shape;
    edit(shape);
    return dfnet_test::dfModelContainer(shape);
}

json detector(const std::function<void(json&)>& edit) {
    json document = ringtone_test::detectorDocument();
    edit(document);
    return document;
}

struct Row {
    const char* name;
    std::function<std::string()> open;
    std::string refusal;
};

}  // namespace

TEST(ModelBounds, SizesOverTheirBoundsAreRefusedBeforeAnythingIsBuilt) {
    // AddressSanitizer reserves terabytes of shadow address space, so no limit that
    // would catch these allocations lets the process run at all: the bounds are
    // checked there by the refusal tables of each area.
    if (!tolva_test::kAddressSpaceLimitApplies) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    const std::string cleaner = "configuration: Invalid noise-cancellation model: ";
    const std::string ringtone = "configuration: Invalid ringtone model: ";
    const std::string outside = " Hz is outside the working rates of 8000 to 96000 Hz.";
    const std::vector<Row> rows = {
        {"frameCount", [] { return openNc(classic([](json& d) { d["frameCount"] = 3000000; })); },
         cleaner + "frameCount 3000000 is out of range [1, 1024]."},
        {"step", [] { return openNc(classic([](json& d) { d["step"] = 200000000; })); },
         cleaner + "step 200000000 is out of range [1, 65536]."},
        {"coefficientNumber",
         [] { return openNc(classic([](json& d) { d["rescaleRange"]["coefficientNumber"] = 200000000; })); },
         cleaner + "coefficientNumber 200000000 is not the 481 bins of the spectrum."},
        {"background-speaker history",
         [] { return openNc(classic([](json& d) { d["backgroundSpeakerFix"]["runFrameCount"] = 9.2e18; })); },
         cleaner + "backgroundSpeakerFix runFrameCount is out of range [0, 1000000]."},
        {"working frame", [] { return openNc(classic([](json& d) { d["workingFrameDuration"] = 2000000000; })); },
         cleaner + "the analysis frame of 96000000000 samples is out of range [1, 65536]."},
        {"working rate", [] { return openNc(classic([](json& d) { d["workingSampleRate"] = 2000000000; })); },
         cleaner + "workingSampleRate 2000000000" + outside},
        {"output rate", [] { return openNc(classic([](json&) {}), 2000000000); },
         "configuration: Processor<StreamDataType>::Processor: Invalid configuration: output rate 2000000000 Hz is "
         "not a supported rate."},
        {"deep-filter working rate",
         [] { return openNc(deepFilter([](dfnet_test::ModelShape& s) { s.workingRate = 4800000000000; })); },
         "configuration: Invalid deep-filter model: workingSampleRate 4800000000000" + outside},
        {"deep-filter wrapping rate",
         [] { return openNc(deepFilter([](dfnet_test::ModelShape& s) { s.workingRate = (size_t{1} << 62) + 48000; })); },
         "configuration: Invalid deep-filter model: workingSampleRate 4611686018427435904" + outside},
        {"deep-filter energy history",
         [] {
             return openNc(deepFilter([](dfnet_test::ModelShape& s) { s.initialBufferSize = s.maxBufferSize = 3000000000; }));
         },
         "parameter: RescaledCoeffBuffer::RescaledCoeffBuffer: maxBufferSize should be <= 1000000."},
        {"ringtone frameCount", [] { return openRingtone(detector([](json& d) { d["frameCount"] = 3000000; })); },
         ringtone + "frameCount 3000000 is out of range [1, 1024]."},
        {"ringtone step", [] { return openRingtone(detector([](json& d) { d["step"] = 200000000; })); },
         ringtone + "step 200000000 is out of range [1, 65536]."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tolva_test::expectUnderLowAddressSpace([&row] {
            const std::string got = row.open();
            return got == row.refusal ? std::string() : got;
        });
    }
}

// A 16384-sample detector frame once sized its feature history by the square of the
// frame (2.7 GB); bounded by the hops it holds, it builds and fails only at its
// network, whose bytes are no network.
TEST(ModelBounds, TheRingtoneFeatureHistoryIsSizedByItsHops) {
    if (!tolva_test::kAddressSpaceLimitApplies) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    tolva_test::expectUnderLowAddressSpace([] {
        try {
            openRingtone(detector([](json& d) {
                d["workingFrameDuration"] = 1024;
                d["step"] = 8192;
                d["rescaleRange"]["filterRangeEnd"] = 8193;
            }));
        } catch (const TOLVA::COMMON::QimException& e) {
            const std::string text = e.what();
            return text.find("there are no Weight version in Weight") != std::string::npos ? std::string() : text;
        }
        return std::string("opened");
    });
}
