#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dfnet/DfSessionRig.h"
#include "ncproc/NcSessionRig.h"
#include "support/NonFiniteFrames.h"

namespace {

using TOLVA::Audio::SamplingRate;
using Frames = std::vector<std::vector<float>>;
using MakeSession = std::function<std::unique_ptr<ncproc_test::FloatNcSession>()>;

// Frames at full suppression, with `level` on frame 10 only.
Frames runWithLevel(ncproc_test::FloatNcSession& session, const Frames& frames, float level) {
    Frames out;
    for (size_t f = 0; f < frames.size(); ++f) {
        session.value.suppressionLevel = f == 10 ? level : 100.0f;
        out.push_back(session.process(frames[f]));
    }
    return out;
}

// Every level acts as the level clamped to [0, 100], NaN as 100, on its own frame and
// (through the masks the engine keeps) on every later one; and level 0 passes the
// input, as bypass does.
void expectLevelsClamped(const MakeSession& make, const Frames& frames) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float level;
        float actsAs;
    };
    const Row rows[] = {{-inf, 0.0f},   {-100.0f, 0.0f}, {0.0f, 0.0f}, {50.0f, 50.0f},
                        {100.0f, 100.0f}, {150.0f, 100.0f}, {std::numeric_limits<float>::quiet_NaN(), 100.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        const Frames got = runWithLevel(*make(), frames, row.level);
        const Frames want = runWithLevel(*make(), frames, row.actsAs);
        for (size_t f = 0; f < got.size(); ++f) {
            ASSERT_TRUE(tolva_test::allFinite(got[f])) << "frame " << f;
            ASSERT_TRUE(tolva_test::sameBits(got[f], want[f])) << "frame " << f;
        }
    }
    // The level matters: 0, 50 and 100 give three different outputs from frame 10 on.
    const Frames none = runWithLevel(*make(), frames, 0.0f);
    const Frames half = runWithLevel(*make(), frames, 50.0f);
    const Frames full = runWithLevel(*make(), frames, 100.0f);
    EXPECT_FALSE(tolva_test::sameBits(none[11], half[11]));
    EXPECT_FALSE(tolva_test::sameBits(half[11], full[11]));

    // Level 0 throughout gives the unmasked input, as bypass does.
    auto zero = make();
    auto bypass = make();
    zero->value.suppressionLevel = -100.0f;
    bypass->value.bypass = true;
    for (const auto& frame : frames) {
        const auto a = zero->process(frame);
        const auto b = bypass->process(frame);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
    }
}

}  // namespace

TEST(SuppressionLevel, ClassicCleanerClampsTheLevel) {
    const auto bytes = ncproc_test::recurrentClassicContainer();
    expectLevelsClamped([&] { return std::make_unique<ncproc_test::FloatNcSession>(bytes, SamplingRate::Hz8000); },
                        tolva_test::speechLikeFrames(30, 80, 21));
}

TEST(SuppressionLevel, DeepFilterClampsTheLevel) {
    const auto bytes = dfnet_test::dfModelContainer(dfnet_test::ModelShape{});
    expectLevelsClamped([&] { return dfnet_test::statefulDfSession(bytes, SamplingRate::Hz48000); },
                        tolva_test::speechLikeFrames(30, 480, 22));
}
