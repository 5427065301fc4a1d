#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FakeChildren.h"
#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"

namespace TOLVA::Testing::RtExclusive {
namespace {

namespace RT = Audio::RTExclusiveNC;

const Audio::StreamDescriptor kDescriptor{Audio::FrameDuration::Ms10, Audio::SamplingRate::Hz48000};

class WorldFixture {
protected:
    WorldFixture() { World::current() = &world; }
    ~WorldFixture() { World::current() = nullptr; }
    World world;
};

// Every frame of a sequence, with the bypass the cleaner must see for it.
struct ProbabilityCase {
    float probability;
    bool bypass;
};

template <typename Pair>
class RtExclusiveTyped : public ::testing::Test, protected WorldFixture {};

template <typename T_, typename RH_>
struct Kind {
    using T = T_;
    using RH = RH_;
};

using Kinds = ::testing::Types<Kind<float, NC::ResultHandlerWithStats<float>>, Kind<short, NC::ResultHandlerWithStats<short>>,
                               Kind<float, NC::ResultHandler<float>>, Kind<short, NC::ResultHandler<short>>>;
TYPED_TEST_SUITE(RtExclusiveTyped, Kinds);

// The detector's probability becomes the cleaner's bypass on the same frame,
// strictly above the threshold, and a later quiet frame is cleaned again.
TYPED_TEST(RtExclusiveTyped, ProbabilityAboveThresholdBypassesTheSameFrame) {
    using T = typename TypeParam::T;
    using RH = typename TypeParam::RH;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ProbabilityCase> cases{
        {0.0f, false}, {0.97f, false}, {std::nextafter(0.97f, 1.0f), true}, {1.0f, true},
        {nan, false},  {0.99f, true},  {0.5f, false},                        {-1.0f, false},
    };
    for (const auto& c : cases) this->world.probabilities.push_back(c.probability);

    RT::Configuration configuration;
    configuration.ringtoneThreshold = 0.97f;
    auto handler = std::make_shared<RecordingHandler<T, RH>>();
    RT::Processor<T, RH, FakeChildren<T, RH>> processor(SdkConfig{}, kDescriptor, configuration, nullptr, handler);
    EXPECT_EQ(processor.enabled.load(), 0);

    const std::vector<T> frame(480, T(1));
    for (size_t i = 0; i < cases.size(); ++i) {
        processor.process(frame);
        ASSERT_EQ(this->world.supplied.size(), i + 1);
        EXPECT_EQ(this->world.supplied[i].bypass, cases[i].bypass) << "frame " << i;
    }
    ASSERT_EQ(handler->results.size(), cases.size());
    if constexpr (std::is_same_v<RH, NC::ResultHandlerWithStats<T>>) {
        EXPECT_EQ(handler->results.back().frame, frame);
    } else {
        EXPECT_EQ(handler->results.back(), frame);
    }
}

class RtExclusive : public ::testing::Test, protected WorldFixture {
protected:
    using Handler = RecordingHandler<float, NC::ResultHandlerWithStats<float>>;
    using Proc = RT::Processor<float, NC::ResultHandlerWithStats<float>,
                               FakeChildren<float, NC::ResultHandlerWithStats<float>>>;

    std::unique_ptr<Proc> make(std::shared_ptr<RT::PerFrameConfigurationSupplier> supplier) {
        return std::make_unique<Proc>(SdkConfig{L"/work/dir", 3}, kDescriptor, configuration, std::move(supplier),
                                      handler);
    }

    // The value the cleaner was supplied for frame `index`.
    void expectSupplied(size_t index, const NC::PerFrameConfiguration& expected) {
        ASSERT_LT(index, world.supplied.size());
        const auto& v = world.supplied[index];
        EXPECT_EQ(v.bypass, expected.bypass) << "frame " << index;
        EXPECT_EQ(v.skipStats, expected.skipStats) << "frame " << index;
        EXPECT_EQ(v.backgroundSpeakerFixEnabled, expected.backgroundSpeakerFixEnabled) << "frame " << index;
        EXPECT_EQ(v.publishStats, expected.publishStats) << "frame " << index;
        EXPECT_EQ(v.suppressionLevel, expected.suppressionLevel) << "frame " << index;
    }

    RT::Configuration configuration{48000, 0.97f, L"ring.tiv", L"nc.tiv", nullptr, 0, nullptr, 0};
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();
    const std::vector<float> frame = std::vector<float>(480, 0.25f);
};

// Without a supplier every frame is cleaned at full level, with statistics, and
// only the bypass changes.
TEST_F(RtExclusive, WithoutSupplierFramesAreCleanedAtFullLevelWithStatistics) {
    world.probabilities = {0.1f, 0.98f};
    auto processor = make(nullptr);
    processor->process(frame);
    processor->process(frame);
    expectSupplied(0, {false, false, false, false, 100.0f});
    expectSupplied(1, {true, false, false, false, 100.0f});
    EXPECT_EQ(handler->results[0].stats.voiceLevel, 42);  // statistics were asked for
}

// The supplier's level and flags reach the cleaner from the first frame on, each
// flag in its own place: every combination of the three flags, one frame each. The
// supplier is asked twice per frame (level by the detector's handler, flags after it).
TEST_F(RtExclusive, SupplierLevelAndFlagsReachTheCleanerOnTheSameFrame) {
    auto supplier = std::make_shared<ScriptedSupplier>();
    for (int i = 0; i < 8; ++i) world.probabilities.push_back(i % 3 == 0 ? 0.99f : 0.2f);
    auto processor = make(supplier);
    for (int i = 0; i < 8; ++i) {
        const bool skipStats = (i & 1) != 0, speakerFix = (i & 2) != 0, publishStats = (i & 4) != 0;
        const float level = 10.0f * static_cast<float>(i) + 5.0f;
        supplier->value = {skipStats, speakerFix, publishStats, level};
        processor->process(frame);
        expectSupplied(static_cast<size_t>(i), {i % 3 == 0, skipStats, speakerFix, publishStats, level});
        EXPECT_EQ(supplier->calls, 2 * (i + 1));
    }
}

// A frame the detector refuses never reaches the cleaner or the caller; the next
// good frame is processed normally.
TEST_F(RtExclusive, FrameRefusedByTheDetectorReachesNeitherCleanerNorHandler) {
    world.probabilities = {0.99f};
    auto processor = make(nullptr);
    try {
        processor->process(std::vector<float>(479, 0.0f));
        FAIL() << "no exception";
    } catch (const COMMON::QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
    }
    EXPECT_TRUE(world.supplied.empty());
    EXPECT_TRUE(handler->results.empty());

    processor->process(frame);
    ASSERT_EQ(world.supplied.size(), 1u);
    EXPECT_TRUE(world.supplied[0].bypass);
    EXPECT_EQ(handler->results.size(), 1u);
}

// Each child gets its half of the configuration and the processor's SDK
// configuration and descriptor; the detector is built first.
TEST_F(RtExclusive, ConfigurationIsSplitBetweenTheChildren) {
    const std::vector<uint8_t> ringBytes(7, 1), ncBytes(11, 2);
    configuration = {24000, 0.5f, L"ring.tiv", L"nc.tiv", ringBytes.data(), ringBytes.size(), ncBytes.data(),
                     ncBytes.size()};
    auto processor = make(nullptr);

    EXPECT_EQ(world.events, (std::vector<std::string>{"ringtone.created", "nc.created"}));
    ASSERT_TRUE(world.ringtoneConfiguration && world.ncConfiguration);
    EXPECT_EQ(world.ringtoneConfiguration->modelPath, L"ring.tiv");
    EXPECT_EQ(world.ringtoneConfiguration->blob, ringBytes.data());
    EXPECT_EQ(world.ringtoneConfiguration->blobSize, 7u);
    EXPECT_EQ(world.ncConfiguration->outputSamplingRate, 24000);
    EXPECT_EQ(world.ncConfiguration->modelPath, L"nc.tiv");
    EXPECT_EQ(world.ncConfiguration->modelData, ncBytes.data());
    EXPECT_EQ(world.ncConfiguration->modelDataSize, 11u);
    EXPECT_EQ(world.sdkDirectories, (std::vector<std::wstring>{L"/work/dir", L"/work/dir"}));
    EXPECT_EQ(world.rates, (std::vector<Audio::SamplingRate>{Audio::SamplingRate::Hz48000,
                                                              Audio::SamplingRate::Hz48000}));

    // The threshold is the configuration's.
    world.probabilities = {0.51f};
    processor->process(frame);
    EXPECT_TRUE(world.supplied.at(0).bypass);
}

// finalize and updateStreamDescriptor reach the detector first, then the cleaner;
// flush reaches neither. Release order: cleaner, detector, supplier.
TEST_F(RtExclusive, LifecycleCallsReachTheChildrenInOrder) {
    auto processor = make(std::make_shared<ScriptedSupplier>());
    world.events.clear();
    processor->flush();
    processor->finalize();
    processor->updateStreamDescriptor({Audio::FrameDuration::Ms10, Audio::SamplingRate::Hz16000});
    processor.reset();
    EXPECT_EQ(world.events, (std::vector<std::string>{"ringtone.finalize", "nc.finalize", "ringtone.update 16000",
                                                      "nc.update 16000", "nc.destroyed", "ringtone.destroyed",
                                                      "supplier.destroyed"}));
}

// A failing cleaner leaves nothing behind: the detector already built is released
// and the child's exception reaches the caller unchanged.
TEST_F(RtExclusive, FailingCleanerReleasesTheDetector) {
    world.failNc = true;
    try {
        RT::makeProcessor<float, NC::ResultHandlerWithStats<float>, FakeChildren<float, NC::ResultHandlerWithStats<float>>>(
            SdkConfig{}, kDescriptor, configuration, nullptr, handler);
        FAIL() << "no exception";
    } catch (const COMMON::QimModelLoadingException& e) {
        EXPECT_STREQ(e.what(), "no model");
    }
    EXPECT_TRUE(world.ringtoneChild.expired());
    EXPECT_EQ(handler.use_count(), 1);
}

// An empty result handler is refused before any model is read.
TEST_F(RtExclusive, EmptyResultHandlerIsRefused) {
    handler.reset();
    EXPECT_THROW(make(nullptr), COMMON::QimInvalidParameterException);
    EXPECT_TRUE(world.events.empty());
}

}  // namespace
}  // namespace TOLVA::Testing::RtExclusive
