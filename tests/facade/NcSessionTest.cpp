/*
 * Runs noise-cancellation sessions through the public Nc interface on a test processor and checks
 * both what reaches it and what comes back to the caller. A short text model, written to a
 * temporary directory or held in memory, scripts the processor's gain, statistics and failures.
 * The TestProbe singleton then reports the values the processor received and how many were made
 * and released. The fixture starts the SDK before each test and ends it afterwards, so stream
 * counts begin at zero.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/AudioSdk.h"
#include "sdk/QimAdapter.h"
#include "support/TestProcModels.h"
#include "testing/testproc/TestProbe.h"

namespace {

using namespace Tolva::AudioSdk;
using TOLVA::Testing::TestProbe;

template <typename F>
std::string errorOf(F&& f) {
    // Compares text only: any standard exception is accepted whatever its type. A test that cares
    // about the type has to catch it itself, as the refusal test below does.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        // The empty path means the current directory. The cwd member was constructed before SetUp
        // runs, so the SDK writes into the temporary directory. The probe is a singleton and would
        // otherwise carry counts over from an earlier test.
        globalInit(L"");
        TestProbe::getInstance().reset();
    }
    // The SDK is process-wide: leave it as the next test expects to find it.
    void TearDown() override {
        // Sessions local to the test body are gone by now, while dir and cwd still exist because
        // members are destroyed after TearDown. The check lets a test end the SDK itself.
        if (!QimAdapter::getInstance().getQim().expired()) globalDestroy();
    }

    // The bytes are null and the size is zero, so the path is the model's only source. Two models
    // needed at once must have different names, as in the ringtone test.
    ModelInfo model(const std::string& lines = "", const std::string& name = "m.tiv") {
        return ModelInfo{tolva_test::writeTestModel(dir.path(), name, lines).wstring(), nullptr, 0};
    }

    // Takes plain integers and casts them, so that unsupported values such as 12000 Hz or 40 ms
    // can be expressed. The model pointers are stored as given, so the pointed-to objects must
    // stay alive until create has used them.
    static NcSessionConfig config(const ModelInfo* m, int in = 48000, int out = 48000, bool stats = false,
                                  const ModelInfo* ringtone = nullptr, int ms = 10) {
        return {static_cast<SamplingRate>(in), static_cast<FrameDuration>(ms), static_cast<SamplingRate>(out), m,
                stats, ringtone};
    }

    // Valid only while the SDK is up: after globalDestroy the lock yields null and the call would
    // dereference it.
    static size_t streams() { return QimAdapter::getInstance().getQim().lock()->streamCount(); }

    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd{dir.path()};
};

TEST_F(Facade, CreateRefusesUnsupportedFormatsAndMissingModels) {
    const ModelInfo m = model();
    const std::string kFormat = "Nc::create: Unsupported sampling rates or frame duration!";
    const std::string kModel = "Nc::create: Model info is empty!";
    const struct {
        NcSessionConfig config;
        const std::string& error;
    } cases[] = {
        {config(&m, 12000, 48000), kFormat},      {config(&m, 48000, 12000), kFormat},
        {config(&m, 48000, 48000, false, nullptr, 40), kFormat},
        {config(&m, 22050, 48000), kFormat},      {config(nullptr), kModel},
        {config(nullptr, 48000, 48000, false, &m), kModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            Nc<float>::create(c.config);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_EQ(streams(), 0u);
    // Refusal comes before any processor is constructed, so there is nothing to release.
    EXPECT_EQ(TestProbe::getInstance().snapshot().constructed, 0);
}

TEST_F(Facade, SessionProcessesAndLeavesNothingBehind) {
    const ModelInfo m = model("scale=2\n");
    {
        auto nc = Nc<short>::create(config(&m, 16000, 48000));
        EXPECT_EQ(streams(), 1u);
        // Ten milliseconds are 160 samples at 16 kHz and 480 at 48 kHz. A constant 100 doubled by
        // the model must give 200 in each output sample, through the rate conversion as well.
        std::vector<short> in(160, 100);
        std::vector<short> out(480, 0);
        nc->process(in.data(), in.size(), out.data(), out.size(), 100.0f, nullptr);
        EXPECT_EQ(out, std::vector<short>(480, 200));
    }
    // Read after the inner scope has destroyed the session, which is what finalizes the processor
    // and removes the stream.
    const auto seen = TestProbe::getInstance().snapshot();
    EXPECT_EQ(seen.finalized, 1);
    EXPECT_EQ(seen.destroyed, 1);
    EXPECT_EQ(streams(), 0u);
}

TEST_F(Facade, ProcessRefusesBadBuffersAndLeavesOutputUntouched) {
    const ModelInfo m = model("scale=2\n");
    auto nc = Nc<float>::create(config(&m));
    std::vector<float> in(480, 0.5f);
    // Processing would write 0.5 x 2 = 1.0, so a remaining -1.0 shows that a refused call wrote
    // nothing.
    std::vector<float> out(480, -1.0f);
    const std::string kNull = "NcSession::process: Null buffer pointer received";
    const struct {
        const float* input;
        size_t inputCount;
        float* output;
        size_t outputCount;
        // A zero count is reported with the same text as a null pointer. The size message needs a
        // non-zero count that differs from 480, here one far below and one just above.
        std::string error;
    } cases[] = {
        {nullptr, 480, out.data(), 480, kNull},
        {in.data(), 0, out.data(), 480, kNull},
        {in.data(), 480, nullptr, 480, kNull},
        {in.data(), 480, out.data(), 0, kNull},
        {in.data(), 480, out.data(), 160, "NcSession::process: Output frame size 160 is not equal to 480"},
        {in.data(), 480, out.data(), 481, "NcSession::process: Output frame size 481 is not equal to 480"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(errorOf([&] { nc->process(c.input, c.inputCount, c.output, c.outputCount, 100.0f, nullptr); }),
                  c.error);
        EXPECT_EQ(out, std::vector<float>(480, -1.0f));
    }
    // A wrong input length is the processor's own error, passed on unchanged.
    EXPECT_EQ(errorOf([&] { nc->process(in.data(), 479, out.data(), 480, 100.0f, nullptr); }),
              "TestProcessor::process: input frame has 479 samples instead of 480");
    // The same session still works after all the refusals.
    nc->process(in.data(), 480, out.data(), 480, 100.0f, nullptr);
    EXPECT_EQ(out, std::vector<float>(480, 1.0f));
}

TEST_F(Facade, PerFrameValueFollowsTheStatisticsRequest) {
    // The three numbers come back as voiceLevel, noiseLevel and csdVerdict, in that order.
    const ModelInfo m = model("stats=40,7,2\n");
    auto nc = Nc<float>::create(config(&m));
    std::vector<float> in(480, 0.0f);
    std::vector<float> out(480);

    nc->process(in.data(), in.size(), out.data(), out.size(), 55.0f, nullptr);
    auto value = TestProbe::getInstance().snapshot().value;
    EXPECT_FALSE(value.bypass);
    // With statistics off for the session and no block passed, the processor is told to skip them.
    // Passing a block clears skipStats for that frame, but publishStats stays false because it
    // follows the session's setting.
    EXPECT_TRUE(value.skipStats);
    EXPECT_FALSE(value.backgroundSpeakerFixEnabled);
    EXPECT_FALSE(value.publishStats);
    EXPECT_EQ(value.suppressionLevel, 55.0f);

    PerFrameStats stats;
    nc->process(in.data(), in.size(), out.data(), out.size(), 100.0f, &stats);
    value = TestProbe::getInstance().snapshot().value;
    EXPECT_FALSE(value.skipStats);
    EXPECT_FALSE(value.publishStats);
    EXPECT_EQ(stats.voiceLevel, 40);
    EXPECT_EQ(stats.noiseLevel, 7);
    EXPECT_EQ(stats.csdVerdict, 2);

    // Dropping the block again restores skipping, so the request is decided frame by frame and
    // does not stick.
    nc->process(in.data(), in.size(), out.data(), out.size(), 100.0f, nullptr);
    EXPECT_TRUE(TestProbe::getInstance().snapshot().value.skipStats);
}

TEST_F(Facade, StatsEnabledSessionAlwaysPublishes) {
    const ModelInfo m = model("stats=1,2,1\n");
    auto nc = Nc<short>::create(config(&m, 8000, 8000, true));
    std::vector<short> in(80), out(80);
    PerFrameStats stats;
    // The cast gives both list elements one type; a bare nullptr would keep the loop's list type
    // from being deduced. The null pass shows that a session with statistics enabled computes them
    // even when nobody collects them.
    for (PerFrameStats* s : {static_cast<PerFrameStats*>(nullptr), &stats}) {
        nc->process(in.data(), in.size(), out.data(), out.size(), 100.0f, s);
        const auto value = TestProbe::getInstance().snapshot().value;
        EXPECT_FALSE(value.skipStats);
        EXPECT_TRUE(value.publishStats);
    }
    EXPECT_EQ(stats.voiceLevel, 1);
    EXPECT_EQ(stats.csdVerdict, 1);
}

TEST_F(Facade, UnreadableModelReportsAndCleansUp) {
    const ModelInfo missing{(dir.path() / "absent.tiv").wstring(), nullptr, 0};
    testing::internal::CaptureStderr();
    const std::string error = errorOf([&] { Nc<float>::create(config(&missing)); });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "NcSession::initSession: Invalid model or configuration: TestModel: cannot open the model file");
    EXPECT_EQ(printed, "");  // no processor was made, so none is released
    EXPECT_EQ(streams(), 0u);

    const ModelInfo refusing = model("convert=no\n");
    // Input and output rates differ, so a conversion is requested and this model can refuse it.
    // The processor's own message follows the session's prefix.
    EXPECT_EQ(errorOf([&] { Nc<float>::create(config(&refusing, 16000, 48000)); }),
              "NcSession::initSession: Invalid model or configuration: TestProcessor: rate conversion refused");
}

TEST_F(Facade, ModelBytesInMemoryAreHandedOn) {
    const std::string text = "TESTPROC\nscale=3\n";
    // The path is empty, so the model comes from these bytes. The pointer refers into text, which
    // outlives the session.
    const ModelInfo m{L"", reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    auto nc = Nc<float>::create(config(&m));
    std::vector<float> in(480, 1.0f), out(480);
    nc->process(in.data(), in.size(), out.data(), out.size(), 100.0f, nullptr);
    EXPECT_EQ(out[0], 3.0f);
}

TEST_F(Facade, ProcessorFailurePassesUnchangedAndSessionStaysUsable) {
    // Only the first frame fails. Its output keeps the 9.0 put there beforehand, and the next
    // frame passes 0.25 through unscaled.
    const ModelInfo m = model("fail_at=1\n");
    auto nc = Nc<float>::create(config(&m));
    std::vector<float> in(480, 0.25f), out(480, 9.0f);
    EXPECT_EQ(errorOf([&] { nc->process(in.data(), 480, out.data(), 480, 100.0f, nullptr); }),
              "TestProcessor::process: failure at frame 1");
    EXPECT_EQ(out[0], 9.0f);
    nc->process(in.data(), 480, out.data(), 480, 100.0f, nullptr);
    EXPECT_EQ(out[0], 0.25f);
}

// The ringtone-exclusive supplier's value, as the cleaner receives it, over every
// combination of skipStats and publishStats a session can ask for and a few levels.
TEST_F(Facade, RingtoneExclusiveSession) {
    const ModelInfo nc = model("scale=2\nstats=40,7,1\n", "nc.tiv");
    const struct {
        const char* ringtone;
        bool statsEnabled;
        bool wantStats;  // a statistics block passed to process
        float level;
        bool bypass, skipStats, publishStats;
    } cases[] = {
        {"ringtone=0.98\n", false, true, 80.0f, true, false, false},
        {"ringtone=0.97\n", false, false, 30.0f, false, true, false},
        {"ringtone=nan\n", true, false, 100.0f, false, false, true},
        {"ringtone=0.99\n", true, true, 0.0f, true, false, true},
        {"ringtone=0.5\n", false, true, 55.5f, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ringtone) + (c.statsEnabled ? " statsEnabled" : "") +
                     (c.wantStats ? " with a statistics block" : ""));
        // The probe outlives the sessions, so values from the previous row must be cleared before
        // this row is judged.
        TestProbe::getInstance().reset();
        const ModelInfo rt = model(c.ringtone, "rt.tiv");
        auto session = Nc<float>::create(config(&nc, 48000, 48000, c.statsEnabled, &rt));
        std::vector<float> in(480, 0.5f), out(480);
        PerFrameStats stats{};
        session->process(in.data(), in.size(), out.data(), out.size(), c.level, c.wantStats ? &stats : nullptr);
        const auto seen = TestProbe::getInstance().snapshot();
        EXPECT_TRUE(seen.ringtoneMode);
        EXPECT_EQ(seen.ringtoneThreshold, 0.97f);
        EXPECT_EQ(seen.rtValue.skipStats, c.skipStats);
        EXPECT_EQ(seen.rtValue.publishStats, c.publishStats);
        EXPECT_FALSE(seen.rtValue.backgroundSpeakerFixEnabled);
        EXPECT_EQ(seen.rtValue.suppressionLevel, c.level);
        EXPECT_EQ(seen.value.bypass, c.bypass);
        EXPECT_EQ(seen.value.skipStats, c.skipStats);
        EXPECT_EQ(seen.value.publishStats, c.publishStats);
        EXPECT_FALSE(seen.value.backgroundSpeakerFixEnabled);
        EXPECT_EQ(seen.value.suppressionLevel, c.level);
        // A bypassed frame leaves at 0.5, while a cleaned one is doubled to 1.0. Statistics are
        // still delivered on bypass, as the first row shows with a voice level of 40.
        EXPECT_EQ(out[0], c.bypass ? 0.5f : 1.0f);
        EXPECT_EQ(stats.voiceLevel, c.wantStats ? 40 : 0);
    }
    const ModelInfo missing{(dir.path() / "absent.tiv").wstring(), nullptr, 0};
    testing::internal::CaptureStderr();
    // The main model is good and only the ringtone model is absent. The error names the ringtone
    // step, and the stream count below must be zero, so a half-built session is undone.
    EXPECT_EQ(errorOf([&] { Nc<short>::create(config(&nc, 48000, 48000, false, &missing)); }),
              "NcSession::initRtSession: Invalid model or configuration: TestModel: cannot open the model file");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(streams(), 0u);
}

}  // namespace
