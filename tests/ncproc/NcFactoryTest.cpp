#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "common/QimException.h"
#include "ncproc/NcProcFixtures.h"

// The product's factories over the real engines. Frames through the engines are
// covered with stand-in engines and by the engines' own tests; here the factories
// must build the right engine and let its construction failures through.
namespace NC = TOLVA::Audio::NoiseCancellation;
using TOLVA::SdkConfig;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;

namespace {

constexpr StreamDescriptor kStream{FrameDuration::Ms10, SamplingRate::Hz48000};

// Calls one factory form; each returns a processor or throws.
using Factory = std::function<void(const NC::Configuration&)>;

template <typename T, typename RH>
Factory withSupplier() {
    return [](const NC::Configuration& c) {
        TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier, RH>(
            SdkConfig{}, kStream, c, nullptr, nullptr);
    };
}

template <typename T, typename RH>
Factory withoutSupplier() {
    return [](const NC::Configuration& c) {
        TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, RH>(SdkConfig{}, kStream, c, nullptr);
    };
}

const std::vector<Factory>& allFactories() {
    static const std::vector<Factory> all = {
        withSupplier<short, NC::ResultHandlerWithStats<short>>(), withSupplier<float, NC::ResultHandlerWithStats<float>>(),
        withSupplier<short, NC::ResultHandler<short>>(),          withSupplier<float, NC::ResultHandler<float>>(),
        withoutSupplier<short, NC::ResultHandlerWithStats<short>>(),
        withoutSupplier<float, NC::ResultHandlerWithStats<float>>(),
        withoutSupplier<short, NC::ResultHandler<short>>(),       withoutSupplier<float, NC::ResultHandler<float>>(),
    };
    return all;
}

NC::Configuration config(const std::vector<uint8_t>& bytes) {
    NC::Configuration c;
    c.outputSamplingRate = 48000;
    c.modelData = bytes.data();
    c.modelDataSize = bytes.size();
    return c;
}

// The message of what the factory throws (a QimException passing out unchanged).
std::string failure(const Factory& factory, const NC::Configuration& c) {
    try {
        factory(c);
    } catch (const TOLVA::COMMON::QimException& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

}  // namespace

TEST(NcFactories, ContainerFailuresPassOutOfEveryForm) {
    const std::vector<uint8_t> junk(40, 0xAB);
    for (const auto& factory : allFactories()) {
        EXPECT_THROW(factory(config(junk)), TOLVA::COMMON::QimFileReadFailureException);
    }
}

TEST(NcFactories, ClassicModelLoadsItsNetworkInEveryForm) {
    // The NC network's bytes hold no weight version: the cleaner's network load fails.
    const auto bytes = ncproc_test::container(false);
    for (const auto& factory : allFactories()) {
        const std::string message = failure(factory, config(bytes));
        EXPECT_NE(message.find("there are no Weight version in Weight"), std::string::npos) << message;
    }
}

TEST(NcFactories, DeepFilterModelBuildsTheDeepFilterEngine) {
    // The deep-filter engine reads its own document, which this container lacks; the
    // classic loader would have read the NC document without complaint.
    const auto bytes = ncproc_test::container(true);
    for (const auto& factory : allFactories()) {
        const std::string message = failure(factory, config(bytes));
        EXPECT_NE(message.find("key 'dfPreprocessingParams' not found"), std::string::npos) << message;
    }
}
