/*
 * Follows processors through their life on a stream: created, enabled, run by pushFrame, disabled,
 * then destroyed singly, by closing the stream or by finalizing the SDK. Small model files written
 * to a temporary directory steer each test processor, for example its scale or a failure. Results
 * are seen in two places: handlers append tags to the fixture's `calls`, and the TestProbe
 * singleton counts constructions, finalizations and destructions. A handle is valid only with the
 * stream it was created on, and a created processor does not run until it is enabled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/InheritedLambda.h"
#include "sdk/Sdk.h"
#include "support/TestProcModels.h"
#include "testing/testproc/TestProbe.h"

namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
using TOLVA::Testing::TestProbe;

constexpr StreamDescriptor k48k10{FrameDuration::Ms10, SamplingRate::Hz48000};

// Builds the full text that what() must return, position and function included, so the tests
// notice a change in any part of it.
std::string qimText(const char* file, int line, const char* function, const char* message) {
    return std::string("QIM exception was thrown in file ") + file + ":" + std::to_string(line) +
           "\nFunction: " + function + "\nMessage: " + message;
}
// The two texts tell the lookups apart: enabling and disabling fail in getProcessor, destroying
// fails in removeProcessor.
const std::string kGetError = qimText("tolva_streamframeprocessors", 83, "getProcessor", "Wrong frame processor handle");
const std::string kRemoveError =
    qimText("tolva_streamframeprocessors", 66, "removeProcessor", "Wrong frame processor handle");

// Creates test processors on one SDK object; each processor's handler appends its
// tag to `calls`, so tests see which processors ran and in what order.
class Registry : public ::testing::Test {
protected:
    using Stream = TOLVA::SDK::Stream<float, StreamDescriptor>;

    // The probe is shared by the whole process, so counts from an earlier test would add to this
    // one without the reset.
    void SetUp() override { TestProbe::getInstance().reset(); }

    // Returns the handle of a processor that is not enabled yet. `lines` goes into the model file,
    // which is named after the tag, so tags within a test should differ.
    long create(Stream stream, const std::string& tag, const std::string& lines = "") {
        NC::Configuration config{48000, tolva_test::writeTestModel(dir.path(), tag + ".tiv", lines).wstring(), nullptr,
                                 0};
        return sdk.createProcessor(stream, config, std::shared_ptr<NC::PerFrameConfigurationSupplier>(),
                                   handlerFor(tag));
    }

    // Wraps a lambda in a handler object. The tag is copied into it, but the fixture is held by
    // pointer, so the handler may not be called after the fixture is gone. `lastFrame` keeps the
    // output of whichever processor ran last.
    std::shared_ptr<NC::ResultHandlerWithStats<float>> handlerFor(const std::string& tag) {
        auto callable = [this, tag](NC::Result<float>& r) {
            calls.push_back(tag);
            lastFrame = r.frame;
        };
        return std::make_shared<TOLVA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<float>,
                                                                 NC::Result<float>&, decltype(callable)>>(callable);
    }

    // Pushes one valid frame of ones and returns the tags for that frame alone. The stream is
    // passed by value; the copy still leads to the same record, so processors enabled through the
    // SDK are seen here.
    std::vector<std::string> push(Stream stream) {
        calls.clear();
        stream.pushFrame(std::vector<float>(480, 1.0f));
        return calls;
    }

    // Declared before `sdk` so that it is destroyed after it: the model files stay in place until
    // the processors are released.
    tolva_test::TempDir dir;
    TOLVA::SDK sdk;
    std::vector<std::string> calls;
    std::vector<float> lastFrame;
};

using Tags = std::vector<std::string>;

TEST_F(Registry, OnlyEnabledProcessorsRunInCreationOrder) {
    auto stream = sdk.createStream<float>(k48k10);
    EXPECT_EQ(push(stream), Tags{});  // no processor at all

    const long a = create(stream, "a", "scale=2\n");
    const long b = create(stream, "b");
    EXPECT_EQ(TestProbe::getInstance().snapshot().constructed, 2);
    EXPECT_EQ(push(stream), Tags{});  // created, not enabled

    // b is enabled before a, yet a must run first: order follows creation, not enabling.
    sdk.enableProcessor(stream, b);
    sdk.enableProcessor(stream, a);
    sdk.enableProcessor(stream, a);  // twice is harmless
    EXPECT_EQ(push(stream), (Tags{"a", "b"}));

    sdk.disableProcessor(stream, a);
    EXPECT_EQ(push(stream), Tags{"b"});
    // Enabling a again gives it back its old place ahead of b.
    sdk.enableProcessor(stream, a);
    EXPECT_EQ(push(stream), (Tags{"a", "b"}));
}

TEST_F(Registry, PushFrameStopsAtTheFirstThrowingProcessor) {
    auto stream = sdk.createStream<float>(k48k10);
    const long a = create(stream, "a");
    // b is set up to throw on the first frame it gets, between two processors that work.
    const long b = create(stream, "b", "fail_at=1\n");
    const long c = create(stream, "c");
    for (long h : {a, b, c}) {
        sdk.enableProcessor(stream, h);
    }
    calls.clear();
    EXPECT_THROW(stream.pushFrame(std::vector<float>(480, 1.0f)), std::runtime_error);
    // a had already reported, b threw before reaching its handler, and c was never run.
    EXPECT_EQ(calls, Tags{"a"});

    // A wrong frame length is the processor's error, passed on unchanged.
    calls.clear();
    // a rejects the 479 samples itself, so no tag is recorded. invalid_argument is not a
    // runtime_error, so this failure cannot be mistaken for the one from b.
    EXPECT_THROW(stream.pushFrame(std::vector<float>(479, 1.0f)), std::invalid_argument);
    EXPECT_EQ(calls, Tags{});

    sdk.disableProcessor(stream, b);
    // The earlier exceptions left the stream usable, and with b disabled the frame gets through to
    // c.
    EXPECT_EQ(push(stream), (Tags{"a", "c"}));
}

// Three kinds of bad handle are tried: one alive on another stream, one already destroyed, and
// zero.
TEST_F(Registry, BadHandlesFailWithTheirOwnPositionsAndChangeNothing) {
    auto stream = sdk.createStream<float>(k48k10);
    auto other = sdk.createStream<float>(k48k10);
    const long mine = create(stream, "mine");
    const long foreign = create(other, "foreign");
    const long gone = create(stream, "gone");
    sdk.destroyProcessor(stream, gone);
    sdk.enableProcessor(stream, mine);

    // Each operation has its own try block, so one throwing does not hide the others, and
    // ADD_FAILURE lets the loop continue.
    for (long handle : {foreign, gone, 0L}) {
        SCOPED_TRACE(handle);
        try {
            sdk.enableProcessor(stream, handle);
            ADD_FAILURE();
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(std::string(e.what()), kGetError);
        }
        try {
            sdk.disableProcessor(stream, handle);
            ADD_FAILURE();
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(std::string(e.what()), kGetError);
        }
        try {
            sdk.destroyProcessor(stream, handle);
            ADD_FAILURE();
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(std::string(e.what()), kRemoveError);
        }
    }
    // Only `mine` is left: `gone` was destroyed and `foreign` belongs to the other stream.
    EXPECT_EQ(stream.streamFrameProcessors->processors.size(), 1u);
    EXPECT_EQ(push(stream), Tags{"mine"});
    // The mutex was released on every failure.
    sdk.disableProcessor(stream, mine);
    EXPECT_EQ(push(stream), Tags{});
}

// Creation fails in two ways, with a missing model file and with a file of the wrong content, and
// neither may leave an entry behind.
TEST_F(Registry, FailingFactoryLeavesTheStreamUsable) {
    auto stream = sdk.createStream<float>(k48k10);
    NC::Configuration missing{48000, (dir.path() / "absent.tiv").wstring(), nullptr, 0};
    EXPECT_THROW(sdk.createProcessor(stream, missing, std::shared_ptr<NC::PerFrameConfigurationSupplier>(),
                                     handlerFor("x")),
                 std::runtime_error);
    tolva_test::writeFile(dir.path() / "bad.tiv", "NOTPROC\n");
    NC::Configuration bad{48000, (dir.path() / "bad.tiv").wstring(), nullptr, 0};
    EXPECT_THROW(sdk.createProcessor(stream, bad, std::shared_ptr<NC::PerFrameConfigurationSupplier>(),
                                     handlerFor("x")),
                 std::invalid_argument);
    EXPECT_TRUE(stream.streamFrameProcessors->processors.empty());
    EXPECT_THROW(sdk.enableProcessor(stream, 0), TOLVA::COMMON::QimException);

    const long ok = create(stream, "ok", "scale=0.5\n");
    sdk.enableProcessor(stream, ok);
    EXPECT_EQ(push(stream), Tags{"ok"});
    // Input 1.0 times scale 0.5 gives 0.5, which float holds exactly, so plain equality is enough.
    EXPECT_EQ(lastFrame, std::vector<float>(480, 0.5f));
}

TEST_F(Registry, DestroyFinalizesAndReleasesEvenWhenEnabled) {
    auto stream = sdk.createStream<float>(k48k10);
    const long a = create(stream, "a");
    sdk.enableProcessor(stream, a);
    sdk.destroyProcessor(stream, a);
    const auto seen = TestProbe::getInstance().snapshot();
    EXPECT_EQ(seen.finalized, 1);
    // Destroying an enabled processor needs no disable first; it is finalized and then released at
    // once.
    EXPECT_EQ(seen.destroyed, 1);
    EXPECT_EQ(sdk.streamCount(), 1u);  // the record stays
    EXPECT_EQ(push(stream), Tags{});
}

TEST_F(Registry, FinalizeFinalizesEveryProcessorAndDropsTheRecords) {
    auto s1 = sdk.createStream<float>(k48k10);
    // The second stream has another sample type, so finalize must work across records of different
    // types.
    auto s2 = sdk.createStream<short>(StreamDescriptor{FrameDuration::Ms20, SamplingRate::Hz16000});
    sdk.enableProcessor(s1, create(s1, "a"));
    create(s1, "b");  // never enabled: finalized all the same
    NC::Configuration config{16000, tolva_test::writeTestModel(dir.path(), "s.tiv").wstring(), nullptr, 0};
    // A null handler is enough here because no frame is pushed.
    sdk.createProcessor(s2, config, std::shared_ptr<NC::PerFrameConfigurationSupplier>(),
                        std::shared_ptr<NC::ResultHandlerWithStats<short>>());
    sdk.finalize();
    const auto seen = TestProbe::getInstance().snapshot();
    // Two processors on s1 plus one on s2 make three, whether enabled or not.
    EXPECT_EQ(seen.finalized, 3);
    EXPECT_EQ(seen.destroyed, 3);
    EXPECT_EQ(sdk.streamCount(), 0u);
}

TEST_F(Registry, CloseStreamRemovesOnlyItsRecord) {
    auto s1 = sdk.createStream<float>(k48k10);
    auto s2 = sdk.createStream<float>(k48k10);
    create(s1, "a");
    const long b = create(s2, "b");
    sdk.enableProcessor(s2, b);

    // A record the SDK never created: closing it, or null, must match nothing and leave both
    // streams in place.
    TOLVA::StreamFrameProcessors<float, StreamDescriptor> stranger(k48k10);
    sdk.closeStream(&stranger);
    sdk.closeStream(nullptr);
    EXPECT_EQ(sdk.streamCount(), 2u);

    sdk.closeStream(s1.streamFrameProcessors);
    EXPECT_EQ(sdk.streamCount(), 1u);
    auto seen = TestProbe::getInstance().snapshot();
    // Closing s1 finalizes and releases its processor even though it was never enabled.
    EXPECT_EQ(seen.finalized, 1);
    EXPECT_EQ(seen.destroyed, 1);
    EXPECT_EQ(push(s2), Tags{"b"});
    sdk.closeStream(s1.streamFrameProcessors);  // already gone: ignored
    EXPECT_EQ(sdk.streamCount(), 1u);
}

// Leaving the scope destroys the SDK without finalize(). Processors are released but not
// finalized, so a caller that needs finalization must ask for it first.
TEST_F(Registry, DestructorReleasesWithoutFinalizing) {
    {
        TOLVA::SDK local;
        auto s = local.createStream<float>(k48k10);
        NC::Configuration config{48000, tolva_test::writeTestModel(dir.path(), "d.tiv").wstring(), nullptr, 0};
        local.createProcessor(s, config, std::shared_ptr<NC::PerFrameConfigurationSupplier>(),
                              std::shared_ptr<NC::ResultHandlerWithStats<float>>());
    }
    const auto seen = TestProbe::getInstance().snapshot();
    EXPECT_EQ(seen.destroyed, 1);
    EXPECT_EQ(seen.finalized, 0);
}

}  // namespace
