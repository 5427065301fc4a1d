/*
 * Runs the processor template with fake engines, so that frame geometry, engine choice, sample
 * conversion, statistics and error paths can be checked without a real network. The processor
 * creates its engines itself, so a test talks to them through one global record: it sets the
 * answers there, calls process, and reads back what the engine received. Results come out through
 * a handler that stores them while process runs. The record is reset before each test, and tests
 * that build one processor per case reset it again inside their loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NoiseCancellationProcessor.h"
#include "common/QimException.h"
#include "ncproc/NcProcFixtures.h"
#include "sdk/InheritedLambda.h"
#include "support/TempDir.h"

namespace NC = TOLVA::Audio::NoiseCancellation;
namespace M = TOLVA::Audio::NoiseCancellation::Manipulators;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
using FrameValue = NC::PerFrameConfiguration;
using ncproc_test::container;
using ncproc_test::json;

namespace {

// What the stand-in engines saw and how they answer; reset per test.
struct FakeState {
    // The two counters show which engine a constructor chose, and stay at zero when construction
    // failed before that choice.
    int deepFilterBuilt = 0;
    int classicBuilt = 0;
    M::Params params;
    // Empty when the engine was given no network configuration as well as when no classic engine
    // was built.
    std::string ncModelUid;
    // Deep filter.
    std::vector<float> dfInput;
    std::optional<std::vector<float>> dfOutput;  // empty: echo the input
    FrameValue dfValue;
    NC::NvStats::Stats dfStats;
    // Classic cleaner.
    std::vector<FrameValue> cleanerValues;  // the value in force at each cleaned frame
    // Makes the cleaner return no value, which ends the manipulator chain for that frame.
    bool cleanerYieldsNothing = false;
    int cleanedFrames = 0;
};
// Shared by all fake engines alive at once, so two processors in one test write into the same
// record.
FakeState state;

struct FakeDeepFilter {
    FakeDeepFilter(const StreamDescriptor&, const NC::Configuration&) { ++state.deepFilterBuilt; }
    // Overwrites the record on each call, so a test sees the last frame only. The configured
    // output may differ in length from the input, which lets a test check that the result takes
    // the engine's length.
    std::vector<float> process(std::vector<float>& frame, FrameValue& value) {
        state.dfInput = frame;
        state.dfValue = value;
        return state.dfOutput ? *state.dfOutput : frame;
    }
    NC::NvStats::Stats getStats() const { return state.dfStats; }
};

// A cleaner that scales the frame by the suppression level of the value it holds and
// reports the number of frames cleaned as its voice level.
struct FakeEngines {
    using DeepFilter = FakeDeepFilter;

    // Builds three stages around one held value and lets composeNCManipulators join them with the
    // preparing and finalizing steps, so those steps run for real in the classic tests. The value
    // stage has to run before the cleaner for a supplied value to affect the same frame.
    template <typename In>
    static std::pair<M::NcFrameStage<In>, M::CleanerStatsStage> getNCManipulators(
        const M::Params& params, const NC::NCConfiguration&,
        std::shared_ptr<TOLVA::INFER::ExecutableNetworkConfiguration> nc,
        std::shared_ptr<TOLVA::INFER::ExecutableNetworkConfiguration>,
        std::shared_ptr<TOLVA::INFER::ExecutableNetworkConfiguration>) {
        ++state.classicBuilt;
        state.params = params;
        state.ncModelUid = nc ? nc->fileUid : "";
        // Both lambdas copy this pointer, so the value stage and the cleaner see one object that
        // lives as long as either stage.
        auto held = std::make_shared<FrameValue>();
        using Clean = std::function<std::optional<std::vector<float>>(std::vector<float>)>;
        using Value = std::function<std::optional<bool>(FrameValue)>;
        using Stats = std::function<std::optional<const NC::NvStats::Stats*>(int)>;
        M::CleanerStage clean(Clean([held](std::vector<float> frame) -> std::optional<std::vector<float>> {
            // Returns before anything is recorded, so a refused frame changes neither the frame
            // count nor the list of values.
            if (state.cleanerYieldsNothing) return std::nullopt;
            state.cleanerValues.push_back(*held);
            ++state.cleanedFrames;
            for (float& s : frame) s *= held->suppressionLevel / 100.0f;
            return frame;
        }));
        M::CleanerValueStage value(Value([held](FrameValue v) -> std::optional<bool> {
            *held = v;
            return true;
        }));
        M::CleanerStatsStage stats(Stats([](int) -> std::optional<const NC::NvStats::Stats*> {
            // Static because the stage hands out a pointer that must stay valid after the lambda
            // returns. The next call overwrites the same object.
            static NC::NvStats::Stats s;
            // The count is read when statistics are requested: asked after the first cleaned frame
            // it gives 10, asked before it would give 0. That exposes the order of the two stages.
            s.voiceLevel = 10.0 * state.cleanedFrames;
            // The fraction is there to be lost: the delivered integer has to be 7, where rounding
            // would give 8.
            s.noiseLevel = 7.9;
            s.csdProbability = -1.0;
            s.talkTimeMs = state.cleanedFrames;
            return &s;
        }));
        return M::composeNCManipulators<In>(params, M::CleanerStages{clean, value, stats});
    }
};

template <typename T>
using WithStats = NC::ResultHandlerWithStats<T>;
template <typename T>
using Plain = NC::ResultHandler<T>;

// The third template argument is what replaces the real engines; sample type and handler type vary
// per test.
template <typename T, typename RH>
using TestProcessor = NC::Processor<T, RH, FakeEngines>;

// A handler that keeps every result it receives.
template <typename RH>
struct Recorder {
    std::vector<typename RH::value_type> results;
    std::shared_ptr<RH> handler() {
        // Captures this, so the recorder must stay in place and outlive the processor that holds
        // the handler. The tests declare it before the processor for that reason.
        auto fn = [this](typename RH::value_type& r) { results.push_back(r); };
        return std::make_shared<TOLVA::InheritedLambdaForHandler<RH, typename RH::value_type&, decltype(fn)>>(fn);
    }
};

struct CountingSupplier : NC::PerFrameConfigurationSupplier {
    explicit CountingSupplier(FrameValue v) : value(v) {}
    value_type supply() const override {
        ++calls;
        return value;
    }
    FrameValue value;
    // Mutable because supply is const. The count lets tests check that one frame asks for exactly
    // one value.
    mutable int calls = 0;
};

constexpr StreamDescriptor k48k10ms{FrameDuration::Ms10, SamplingRate::Hz48000};

// Stores a pointer into the vector without copying, so the caller must keep the bytes alive while
// the configuration is in use; do not pass a temporary.
NC::Configuration bytesConfig(const std::vector<uint8_t>& bytes, int32_t outputRate = 48000) {
    NC::Configuration c;
    c.outputSamplingRate = outputRate;
    c.modelData = bytes.data();
    c.modelDataSize = bytes.size();
    return c;
}

class NcProcessor : public ::testing::Test {
protected:
    void SetUp() override { state = FakeState{}; }
};

}  // namespace

TEST_F(NcProcessor, GeometryFollowsStreamModelAndOutputRate) {
    struct Case {
        StreamDescriptor stream;
        int workingRate;
        int32_t outputRate;
        M::Params expected;
    };
    // In the second row 10 ms at 44100 is 441 samples in, 20 ms at 16000 is a working frame of
    // 320, and 10 ms at 8000 is 80 out. The input frame covers 160 working samples. The expected
    // delay is half the working frame in each row, also in the third, where one input frame fills
    // a whole working frame.
    const Case cases[] = {
        {k48k10ms, 48000, 48000, {48000, 480, 10, 48000, 960, 20, 48000, 480, 10, 480, 480}},
        {{FrameDuration::Ms10, SamplingRate::Hz44100}, 16000, 8000, {44100, 441, 10, 16000, 320, 20, 8000, 80, 10, 160, 160}},
        {{FrameDuration::Ms20, SamplingRate::Hz16000}, 48000, 24000, {16000, 320, 20, 48000, 960, 20, 24000, 480, 20, 960, 480}},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case, so the record of the previous case has to be
        // cleared here.
        state = FakeState{};
        const auto bytes = container(false, c.workingRate);
        Recorder<WithStats<float>> rec;
        TestProcessor<float, WithStats<float>> p(c.stream, bytesConfig(bytes, c.outputRate), nullptr, rec.handler());
        const M::Params& got = state.params;
        const M::Params& want = c.expected;
        EXPECT_EQ(got.inputRate, want.inputRate);
        EXPECT_EQ(got.inputSamples, want.inputSamples);
        EXPECT_EQ(got.inputDurationMs, want.inputDurationMs);
        EXPECT_EQ(got.workingRate, want.workingRate);
        EXPECT_EQ(got.workingSamples, want.workingSamples);
        EXPECT_EQ(got.workingDurationMs, want.workingDurationMs);
        EXPECT_EQ(got.outputRate, want.outputRate);
        EXPECT_EQ(got.outputSamples, want.outputSamples);
        EXPECT_EQ(got.outputDurationMs, want.outputDurationMs);
        EXPECT_EQ(got.workingSamplesPerInput, want.workingSamplesPerInput);
        EXPECT_EQ(got.delay, want.delay);
        EXPECT_EQ(state.ncModelUid, "nc-1");

        // One frame runs through prepare, cleaner and finalize at these rates.
        p.process(std::vector<float>(want.inputSamples, 0.25f));
        ASSERT_EQ(rec.results.size(), 1u);
        EXPECT_EQ(rec.results[0].frame.size(), want.outputSamples);
        EXPECT_EQ(p.enabled.load(), 0);
    }
}

TEST_F(NcProcessor, EngineChoiceFollowsABooleanFlagOnly) {
    struct Case {
        json flag;
        bool deepFilter;
    };
    // The null case leaves the key out of the document. The string "true" and the number 1 must
    // both select the classic engine, so the flag may not be converted loosely to a boolean.
    const Case cases[] = {{true, true}, {false, false}, {nullptr, false}, {"true", false}, {1, false}};
    for (const auto& c : cases) {
        state = FakeState{};
        const auto bytes = container(c.flag);
        Recorder<WithStats<short>> rec;
        TestProcessor<short, WithStats<short>> p(k48k10ms, bytesConfig(bytes), nullptr, rec.handler());
        EXPECT_EQ(state.deepFilterBuilt, c.deepFilter ? 1 : 0) << c.flag.dump();
        EXPECT_EQ(state.classicBuilt, c.deepFilter ? 0 : 1) << c.flag.dump();
    }
}

TEST_F(NcProcessor, ReadsTheModelFromThePathWithoutBytes) {
    tolva_test::TempDir dir;
    const auto path = dir.path() / "model.tiv";
    const auto bytes = container(false, 16000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the processor opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    NC::Configuration c;
    c.outputSamplingRate = 48000;
    c.modelPath = path.wstring();
    c.modelData = bytes.data();  // bytes without a size count as none
    Recorder<Plain<float>> rec;
    TestProcessor<float, Plain<float>> p(k48k10ms, c, nullptr, rec.handler());
    EXPECT_EQ(state.params.workingRate, 16000u);
}

TEST_F(NcProcessor, ConstructionFailuresPassOut) {
    Recorder<WithStats<float>> rec;
    const std::vector<uint8_t> junk(40, 0xAB);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((TestProcessor<float, WithStats<float>>(k48k10ms, bytesConfig(junk), nullptr, rec.handler())),
                 TOLVA::COMMON::QimFileReadFailureException);

    // A broken frame-processor document fails in the configuration loader.
    const auto broken = container(false, "{\"workingSampleRate\": ");
    try {
        TestProcessor<float, WithStats<float>>(k48k10ms, bytesConfig(broken), nullptr, rec.handler());
        FAIL() << "no exception";
    } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
        // Searching backwards from position 0 makes this a prefix test; the text after the prefix
        // comes from the underlying error and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("NcConfigLoader::readFpConfig: Error reading frame processor config: ", 0),
                  0u);
    }
    // Both failures must occur before an engine is built.
    EXPECT_EQ(state.classicBuilt, 0);
}

TEST_F(NcProcessor, ClassicEngineRejectsAFrameOfAnotherLength) {
    const auto bytes = container(false);
    Recorder<WithStats<float>> rec;
    TestProcessor<float, WithStats<float>> p(k48k10ms, bytesConfig(bytes), nullptr, rec.handler());
    // The whole text is compared, including the file name and number inside it, so a change to any
    // part of the message breaks this test.
    const std::string expected =
        "QIM exception was thrown in file tolva_noisecancellationprocessor:199\nFunction: process\n"
        "Message: ERROR input dataSize or output dataSize is wrong \n input size must be 480";
    // One sample short, one too many, and an empty frame: the length must match exactly, with no
    // padding or trimming.
    for (size_t size : {479u, 481u, 0u}) {
        try {
            p.process(std::vector<float>(size, 0.1f));
            FAIL() << size;
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    EXPECT_TRUE(rec.results.empty());
    EXPECT_EQ(state.cleanedFrames, 0);
}

TEST_F(NcProcessor, WithoutSupplierFullSuppressionAndZeroStatistics) {
    const auto bytes = container(false);
    Recorder<WithStats<short>> rec;
    TestProcessor<short, WithStats<short>> p(k48k10ms, bytesConfig(bytes), nullptr, rec.handler());
    p.process(std::vector<short>(480, 1000));
    ASSERT_EQ(rec.results.size(), 1u);
    ASSERT_EQ(state.cleanerValues.size(), 1u);
    const FrameValue& v = state.cleanerValues[0];
    EXPECT_FALSE(v.bypass);
    // With statistics skipped the handler must receive zeros, although the fake would report a
    // voice level of 10 after this one frame.
    EXPECT_TRUE(v.skipStats);
    EXPECT_FALSE(v.backgroundSpeakerFixEnabled);
    EXPECT_FALSE(v.publishStats);
    EXPECT_EQ(v.suppressionLevel, 100.0f);
    EXPECT_EQ(rec.results[0].frame, std::vector<short>(480, 1000));
    EXPECT_EQ(rec.results[0].stats.voiceLevel, 0);
    EXPECT_EQ(rec.results[0].stats.talkTimeMs, 0);
    EXPECT_EQ(rec.results[0].stats.csdVerdict, 0);
}

TEST_F(NcProcessor, SupplierValueAppliesToTheSameFrameAndStatisticsFollowIt) {
    const auto bytes = container(false);
    // The first field is bypass, the second skipStats and the last the suppression level. The fake
    // cleaner records bypass but still scales, so this shows that the flag is forwarded, not what
    // it does.
    auto supplier = std::make_shared<CountingSupplier>(FrameValue{true, false, true, true, 50.0f});
    Recorder<WithStats<float>> rec;
    TestProcessor<float, WithStats<float>> p(k48k10ms, bytesConfig(bytes), supplier, rec.handler());

    p.process(std::vector<float>(480, 0.5f));
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(supplier->calls, 1);
    EXPECT_EQ(state.cleanerValues.back().suppressionLevel, 50.0f);
    EXPECT_TRUE(state.cleanerValues.back().bypass);
    // 0.5 times 50 / 100 is 0.25, exact in binary, so the frames can be compared without a
    // tolerance.
    EXPECT_EQ(rec.results[0].frame, std::vector<float>(480, 0.25f));
    // Statistics after this frame was cleaned: one frame.
    EXPECT_EQ(rec.results[0].stats.voiceLevel, 10);
    EXPECT_EQ(rec.results[0].stats.noiseLevel, 7);
    EXPECT_EQ(rec.results[0].stats.talkTimeMs, 1);
    EXPECT_EQ(rec.results[0].stats.csdVerdict, 0);

    // The next frame asks for no statistics: zeros again, the value changes at once.
    supplier->value = FrameValue{false, true, false, false, 100.0f};
    p.process(std::vector<float>(480, 0.5f));
    ASSERT_EQ(rec.results.size(), 2u);
    EXPECT_EQ(supplier->calls, 2);
    EXPECT_EQ(rec.results[1].frame, std::vector<float>(480, 0.5f));
    // Two frames are cleaned by now, so statistics that were not skipped would show 20 here.
    EXPECT_EQ(rec.results[1].stats.voiceLevel, 0);
    EXPECT_EQ(rec.results[1].stats.talkTimeMs, 0);
}

TEST_F(NcProcessor, ChainWithoutValueThrowsAndDeliversNothing) {
    const auto bytes = container(false);
    Recorder<Plain<short>> rec;
    TestProcessor<short, Plain<short>> p(k48k10ms, bytesConfig(bytes), nullptr, rec.handler());
    state.cleanerYieldsNothing = true;
    // The empty result travels through the chain and throws when it is unwrapped, before the
    // handler is called.
    EXPECT_THROW(p.process(std::vector<short>(480, 3)), std::bad_optional_access);
    EXPECT_TRUE(rec.results.empty());
    // The same processor is used again, to show that a failed frame does not block later ones.
    state.cleanerYieldsNothing = false;
    p.process(std::vector<short>(480, 3));
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0], std::vector<short>(480, 3));
}

TEST_F(NcProcessor, SupplierAndHandlerFailuresPassOut) {
    const auto bytes = container(true);
    auto failing = [] () -> FrameValue { throw std::runtime_error("supplier"); };
    auto supplier =
        std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(failing)>>(failing);
    Recorder<Plain<float>> rec;
    TestProcessor<float, Plain<float>> p(k48k10ms, bytesConfig(bytes), supplier, rec.handler());
    EXPECT_THROW(p.process(std::vector<float>(480, 0.0f)), std::runtime_error);
    // The input has 480 samples, so an empty record means the supplier was asked, and threw,
    // before the engine ran.
    EXPECT_TRUE(state.dfInput.empty());

    auto throwing = [](std::vector<float>&) { throw std::runtime_error("handler"); };
    auto handler = std::make_shared<TOLVA::InheritedLambdaForHandler<Plain<float>, std::vector<float>&, decltype(throwing)>>(
        throwing);
    // Built without a supplier, so the exception expected below can come only from the handler.
    TestProcessor<float, Plain<float>> q(k48k10ms, bytesConfig(bytes), nullptr, handler);
    EXPECT_THROW(q.process(std::vector<float>(480, 0.0f)), std::runtime_error);
}

TEST_F(NcProcessor, DeepFilterFloatScalesAndClampsAndTakesAnyLength) {
    const auto bytes = container(true);
    auto supplier = std::make_shared<CountingSupplier>(FrameValue{false, false, false, true, 70.0f});
    Recorder<WithStats<float>> rec;
    TestProcessor<float, WithStats<float>> p(k48k10ms, bytesConfig(bytes), supplier, rec.handler());
    // Engine output is on the 16-bit scale. Two samples lie beyond full scale, and there are four
    // for an input of three, so the delivered length must follow the engine.
    state.dfOutput = std::vector<float>{16384.0f, 40000.0f, -40000.0f, -8192.0f};
    state.dfStats.voiceLevel = 55.9;
    state.dfStats.csdProbability = 0.75;
    state.dfStats.talkTimeMs = 40;

    p.process({0.5f, -0.25f, 1.0f});  // not a 10 ms frame: the engine decides
    // Input is multiplied by 32768 and not clamped: 0.5 becomes 16384 and 1.0 becomes 32768, one
    // above the largest short.
    EXPECT_EQ(state.dfInput, (std::vector<float>{16384.0f, -8192.0f, 32768.0f}));
    EXPECT_EQ(state.dfValue.suppressionLevel, 70.0f);
    EXPECT_EQ(supplier->calls, 1);
    ASSERT_EQ(rec.results.size(), 1u);
    // Dividing by 32768 turns 16384 into 0.5 and -8192 into -0.25, while 40000 and -40000 are
    // limited to 1 and -1.
    EXPECT_EQ(rec.results[0].frame, (std::vector<float>{0.5f, 1.0f, -1.0f, -0.25f}));
    EXPECT_EQ(rec.results[0].stats.voiceLevel, 55);
    EXPECT_EQ(rec.results[0].stats.csdVerdict, 1);
    EXPECT_EQ(rec.results[0].stats.talkTimeMs, 40);

    // The engine still holds the statistics set above, so the zeros below come from the skip flag
    // alone.
    supplier->value.skipStats = true;
    p.process({0.5f});
    ASSERT_EQ(rec.results.size(), 2u);
    EXPECT_EQ(rec.results[1].stats.voiceLevel, 0);
    EXPECT_EQ(rec.results[1].stats.talkTimeMs, 0);
}

TEST_F(NcProcessor, DeepFilterShortClampsAndTruncates) {
    const auto bytes = container(true);
    Recorder<Plain<short>> rec;
    TestProcessor<short, Plain<short>> p(k48k10ms, bytesConfig(bytes), nullptr, rec.handler());
    // Conversion truncates toward zero, so 100.9 gives 100 and -100.9 gives -100, not -101. Values
    // outside the range of short are limited to its ends rather than wrapping around.
    state.dfOutput = std::vector<float>{100.9f, -100.9f, 40000.0f, -40000.0f, 32767.9f};
    p.process({-3, 7});
    // Short samples are already on the engine's scale and are only widened to float, without the
    // factor used for float input.
    EXPECT_EQ(state.dfInput, (std::vector<float>{-3.0f, 7.0f}));
    EXPECT_TRUE(state.dfValue.skipStats);
    EXPECT_EQ(state.dfValue.suppressionLevel, 100.0f);
    ASSERT_EQ(rec.results.size(), 1u);
    EXPECT_EQ(rec.results[0], (std::vector<short>{100, -100, 32767, -32768, 32767}));
    // A sample that is not finite would become silence or full scale: the frame fails
    // before it is converted, and nothing reaches the handler.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The bad sample comes second, after a valid one, so checking just the start of the frame
        // would not catch it.
        state.dfOutput = std::vector<float>{1.0f, bad};
        EXPECT_THROW(p.process({-3, 7}), TOLVA::COMMON::QimFrameProcessingException);
    }
    // Still the single result from the first call: neither failed frame was delivered, not even in
    // part.
    EXPECT_EQ(rec.results.size(), 1u);
}
