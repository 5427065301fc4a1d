// One session's model load never stalls the other sessions: while a load is in
// progress, other sessions open, filter and close.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/AudioSdk.h"
#include "support/TestProcModels.h"
#include "testing/testproc/TestProbe.h"

namespace {

using namespace Tolva::AudioSdk;
using TOLVA::Testing::TestProbe;
using namespace std::chrono_literals;

NcSessionConfig config(const ModelInfo* m) {
    return {SamplingRate::Hz48000, FrameDuration::Ms10, SamplingRate::Hz48000, m, false, nullptr};
}

// One frame of 1.0 through the session; its output's first sample.
float filterOnce(Nc<float>& nc) {
    std::vector<float> in(480, 1.0f), out(480, 0.0f);
    nc.process(in.data(), in.size(), out.data(), out.size(), 100.0f, nullptr);
    return out[0];
}

TEST(SlowLoad, OtherSessionsOpenFilterAndCloseWhileALoadIsInProgress) {
    tolva_test::TempDir dir;
    tolva_test::CwdGuard cwd(dir.path());
    globalInit(L"");
    TestProbe::getInstance().reset();
    const ModelInfo quick{tolva_test::writeTestModel(dir.path(), "quick.tiv", "scale=2\n").wstring(), nullptr, 0};
    const ModelInfo slow{tolva_test::writeTestModel(dir.path(), "slow.tiv", "scale=3\nhold=yes\n").wstring(), nullptr,
                         0};

    std::shared_ptr<Nc<float>> earlier = Nc<float>::create(config(&quick));
    std::shared_ptr<Nc<float>> loaded;
    std::thread loader([&] { loaded = Nc<float>::create(config(&slow)); });
    ASSERT_TRUE(TestProbe::getInstance().waitForHeldLoads(1, 10s));

    // Bounded, so that a stall fails the test instead of hanging it.
    auto others = std::async(std::launch::async, [&] {
        auto other = Nc<float>::create(config(&quick));
        const float out = filterOnce(*other);
        other.reset();    // destroy of a session opened meanwhile
        earlier.reset();  // and of one opened before the load began
        return out;
    });
    const bool finished = others.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(finished) << "another session waited for the load";
    EXPECT_EQ(TestProbe::getInstance().snapshot().heldLoads, 1) << "the load ended before the others ran";

    TestProbe::getInstance().releaseLoads();
    loader.join();
    EXPECT_FLOAT_EQ(others.get(), 2.0f);  // a stalled run goes on once the load ends
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(filterOnce(*loaded), 3.0f);
    loaded.reset();
    globalDestroy();  // the SDK is process-wide: leave it uninitialised
}

}  // namespace
