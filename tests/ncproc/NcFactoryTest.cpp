#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "common/QimException.h"
#include "dfnet/DfModelContainer.h"
#include "ncproc/NcProcFixtures.h"
#include "sdk/InheritedLambda.h"
#include "support/TempDir.h"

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

template <typename RH>
std::shared_ptr<RH> ignoringHandler() {
    auto ignore = [](typename RH::value_type&) {};
    return std::make_shared<TOLVA::InheritedLambdaForHandler<RH, typename RH::value_type&, decltype(ignore)>>(ignore);
}

// Without a handler when `handled` is false.
template <typename T, typename RH>
Factory withSupplier(bool handled = true) {
    return [handled](const NC::Configuration& c) {
        TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier, RH>(
            SdkConfig{}, kStream, c, nullptr, handled ? ignoringHandler<RH>() : nullptr);
    };
}

template <typename T, typename RH>
Factory withoutSupplier(bool handled = true) {
    return [handled](const NC::Configuration& c) {
        TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, RH>(SdkConfig{}, kStream, c,
                                                                                handled ? ignoringHandler<RH>() : nullptr);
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

// The fixture network passes every frame unchanged, one frame late; the processor
// scales float frames to the engine's 16-bit scale and back, with statistics.
TEST(NcFactories, DeepFilterModelCleansFramesEndToEnd) {
    const std::string net = tolva_test::readFile(std::string(TOLVA_MODELS_DIR) + "/df_fixture.ort");
    const auto bytes = dfnet_test::dfModelContainer(dfnet_test::ModelShape{}, std::vector<uint8_t>(net.begin(), net.end()));
    using RH = NC::ResultHandlerWithStats<float>;
    std::vector<RH::value_type> results;
    auto record = [&results](RH::value_type& r) { results.push_back(r); };
    auto handler = std::make_shared<TOLVA::InheritedLambdaForHandler<RH, RH::value_type&, decltype(record)>>(record);
    auto ask = [] { return NC::PerFrameConfiguration{false, false, false, true, 100.0f}; };
    auto supplier =
        std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(ask)>>(ask);
    auto processor = TOLVA::createFrameProcessor<float, StreamDescriptor, NC::Configuration,
                                                 NC::PerFrameConfigurationSupplier, RH>(SdkConfig{}, kStream,
                                                                                        config(bytes), supplier, handler);
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->enabled.load(), 0);

    std::vector<float> previous(480, 0.0f);
    for (size_t f = 0; f < 6; ++f) {
        std::vector<float> frame(480);
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 300.0 * static_cast<double>(480 * f + i) / 48000.0));
        }
        processor->process(frame);
        ASSERT_EQ(results.size(), f + 1);
        const auto& out = results.back().frame;
        ASSERT_EQ(out.size(), 480u);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], previous[i], 2e-5f) << "frame " << f;
        previous = frame;
    }
    // Speech-like tone: the statistics saw voice once frames came through.
    EXPECT_GT(results.back().stats.voiceLevel, 0);
}
