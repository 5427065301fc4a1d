#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/ringtone/RTExclusiveNCFactory.h"
#include "common/QimException.h"
#include "ncproc/NcProcFixtures.h"
#include "ringtone/RingtoneFixtures.h"

// The product's factories over the real children. Frames through the children are
// covered with stand-ins; here every form must build the detector first, then the
// cleaner, and let their construction failures through with nothing left behind.
namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RT = TOLVA::Audio::RTExclusiveNC;
using TOLVA::SdkConfig;
using TOLVA::Audio::StreamDescriptor;

namespace {

constexpr StreamDescriptor kStream{TOLVA::Audio::FrameDuration::Ms10, TOLVA::Audio::SamplingRate::Hz48000};

// Calls one factory form with a live handler and returns what the factory threw;
// `handlerReleased` tells whether the failed construction let go of the handler.
using Factory = std::function<std::string(const RT::Configuration&, bool& handlerReleased)>;

template <typename RH>
class NullHandler final : public RH {
public:
    void handle(typename RH::value_type&) override {}
};

template <typename T, typename RH, bool WithSupplier>
Factory form() {
    return [](const RT::Configuration& c, bool& handlerReleased) -> std::string {
        auto handler = std::make_shared<NullHandler<RH>>();
        std::string message = "no exception";
        try {
            if constexpr (WithSupplier) {
                TOLVA::createFrameProcessor<T, StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier,
                                            RH>(SdkConfig{}, kStream, c, nullptr, handler);
            } else {
                TOLVA::createFrameProcessor<T, StreamDescriptor, RT::Configuration, RH>(SdkConfig{}, kStream, c,
                                                                                        handler);
            }
        } catch (const TOLVA::COMMON::QimException& e) {
            message = e.what();
        }
        handlerReleased = handler.use_count() == 1;
        return message;
    };
}

const std::vector<Factory>& allForms() {
    static const std::vector<Factory> all = {
        form<short, NC::ResultHandlerWithStats<short>, true>(), form<float, NC::ResultHandlerWithStats<float>, true>(),
        form<short, NC::ResultHandler<short>, true>(),          form<float, NC::ResultHandler<float>, true>(),
        form<short, NC::ResultHandlerWithStats<short>, false>(), form<float, NC::ResultHandlerWithStats<float>, false>(),
        form<short, NC::ResultHandler<short>, false>(),         form<float, NC::ResultHandler<float>, false>(),
    };
    return all;
}

std::vector<uint8_t> detectorContainer() {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/ringtone_classifier.ort", std::ios::binary);
    std::vector<uint8_t> model((std::istreambuf_iterator<char>(in)), {});
    return ringtone_test::container(ringtone_test::detectorDocument().dump(), ringtone_test::mainConfig("ONNX"), model);
}

RT::Configuration configuration(const std::vector<uint8_t>& ringtone, const std::vector<uint8_t>& nc) {
    return RT::Configuration{48000, 0.97f, L"", L"", ringtone.data(), ringtone.size(), nc.data(), nc.size()};
}

}  // namespace

// The detector is built (its container is good), then the cleaner fails loading its
// network: the cleaner's error comes out of every form and the handler is let go.
TEST(RtExclusiveFactories, CleanerFailureAfterTheDetectorPassesOut) {
    const auto ringtone = detectorContainer();
    const auto nc = ncproc_test::container(false);
    for (const auto& factory : allForms()) {
        bool released = false;
        const std::string message = factory(configuration(ringtone, nc), released);
        EXPECT_NE(message.find("there are no Weight version in Weight"), std::string::npos) << message;
        EXPECT_TRUE(released);
    }
}

// The detector is built first: its error wins over a cleaner that would fail too.
TEST(RtExclusiveFactories, DetectorFailureComesFirst) {
    const std::vector<uint8_t> ringtone(8, 1);
    const std::vector<uint8_t> junk(40, 0xAB);
    RT::Configuration c = configuration(ringtone, junk);
    c.ringtoneModelDataSize = 0;
    for (const auto& factory : allForms()) {
        bool released = false;
        EXPECT_EQ(factory(c, released), "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
        EXPECT_TRUE(released);
    }
}
