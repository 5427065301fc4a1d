/*
 * Drives the test processor through its factory, one 10 ms frame at a time, and checks the
 * samples, statistics and exceptions that come back, and which models are refused at creation. A
 * test writes a model file, has the harness build a processor from it, calls process and then
 * reads the harness. The harness supplies the per-frame configuration and collects results through
 * callbacks that write into it. Results are read straight after process returns, so delivery must
 * be finished by then.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Assert.h"
#include "sdk/FrameProcessorFactory.h"
#include "sdk/InheritedLambda.h"
#include "support/TestProcModels.h"

// The test processor's contract, which tests of every layer above rely on.
namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;

template <typename T>
struct Harness {
    std::vector<NC::Result<T>> results;
    NC::PerFrameConfiguration value;  // what the supplier hands out
    int supplies = 0;

    // Both callbacks keep this harness's address, so it must neither move nor die before the
    // processor. Tests that keep the processor declare the harness first, so it is destroyed last.
    std::shared_ptr<TOLVA::FrameProcessorWithStreamDescriptor<T, StreamDescriptor>> make(
        const std::filesystem::path& model, int inRate, int outRate) {
        auto supply = [this]() {
            ++supplies;
            return value;
        };
        auto handle = [this](NC::Result<T>& r) { results.push_back(r); };
        auto supplier = std::make_shared<
            TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(supply)>>(supply);
        auto handler = std::make_shared<
            TOLVA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<T>, NC::Result<T>&, decltype(handle)>>(handle);
        NC::Configuration config{outRate, model.wstring(), nullptr, 0};
        StreamDescriptor sd{FrameDuration::Ms10, static_cast<SamplingRate>(inRate)};
        return TOLVA::createFrameProcessor<T, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier,
                                           NC::ResultHandlerWithStats<T>>({}, sd, config, supplier, handler);
    }
};

TEST(TestProcessor, ScalesAndInterpolatesToTheOutputRate) {
    tolva_test::TempDir dir;
    Harness<short> h;
    auto p = h.make(tolva_test::writeTestModel(dir.path(), "m", "scale=2\n"), 8000, 16000);
    EXPECT_EQ(p->enabled.load(), 0);
    std::vector<short> in(80);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<short>(i * 10);
    }
    // Output 159 lies past the last input sample, with no right neighbour to interpolate towards.
    // It is expected to hold 20000, which doubles to 40000 and clamps to 32767.
    in[79] = 20000;  // doubled, it clamps
    p->process(in);
    ASSERT_EQ(h.results.size(), 1u);
    ASSERT_EQ(h.results[0].frame.size(), 160u);
    EXPECT_EQ(h.results[0].frame[0], 0);
    EXPECT_EQ(h.results[0].frame[1], 10);  // halfway between 0 and 10, doubled
    EXPECT_EQ(h.results[0].frame[2], 20);
    EXPECT_EQ(h.results[0].frame[159], 32767);
    EXPECT_EQ(h.supplies, 1);
}

TEST(TestProcessor, StatisticsOnlyWhenAskedFor) {
    tolva_test::TempDir dir;
    Harness<float> h;
    auto p = h.make(tolva_test::writeTestModel(dir.path(), "m", "stats=40,7,2\n"), 48000, 48000);
    p->process(std::vector<float>(480, 0.25f));
    // The supplier returns the member as it is at the time of the call, so this change reaches the
    // second frame without rebuilding the processor.
    h.value.skipStats = false;
    p->process(std::vector<float>(480, 0.25f));
    ASSERT_EQ(h.results.size(), 2u);
    EXPECT_EQ(h.results[0].stats.voiceLevel, 0);
    EXPECT_EQ(h.results[1].stats.voiceLevel, 40);
    EXPECT_EQ(h.results[1].stats.noiseLevel, 7);
    EXPECT_EQ(h.results[1].stats.csdVerdict, 2);
    EXPECT_EQ(h.results[1].frame, std::vector<float>(480, 0.25f));
    EXPECT_EQ(h.supplies, 2);
}

TEST(TestProcessor, ScriptedFailures) {
    tolva_test::TempDir dir;
    // Declared after dir, so the old directory is restored before the temporary one is removed.
    tolva_test::CwdGuard cwd(dir.path());  // the assertion writes its dump under the current directory
    Harness<float> h;
    auto p = h.make(tolva_test::writeTestModel(dir.path(), "m", "fail_at=2\nassert_at=3\n"), 16000, 16000);
    // The refused frame does not count towards fail_at and assert_at: the second and third frames
    // of 160 samples are the ones that fail.
    EXPECT_THROW(p->process(std::vector<float>(159)), std::invalid_argument);  // wrong length
    p->process(std::vector<float>(160));
    EXPECT_THROW(p->process(std::vector<float>(160)), std::runtime_error);
    EXPECT_THROW(p->process(std::vector<float>(160)), TOLVA::COMMON::QimAssertException);
    // A scripted failure is not permanent: the fourth full frame is delivered again, which makes
    // two results in total.
    p->process(std::vector<float>(160));
    EXPECT_EQ(h.results.size(), 2u);
}

TEST(TestProcessor, UnusableModelsFailConstruction) {
    tolva_test::TempDir dir;
    const struct {
        const char* name;
        const char* text;  // nullptr: no file
        int outRate;
    } cases[] = {
        {"missing", nullptr, 48000},         {"empty", "", 48000},
        {"other", "NOTPROC\n", 48000},       {"badscale", "TESTPROC\nscale=x\n", 48000},
        {"unknown", "TESTPROC\nfoo=1\n", 48000}, {"noconvert", "TESTPROC\nconvert=no\n", 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text != nullptr) {
            // Written without writeTestModel, which would put the TESTPROC line in front and spoil
            // the empty and wrong-header cases.
            tolva_test::writeFile(dir.path() / c.name, c.text);
        }
        Harness<short> h;
        EXPECT_THROW(h.make(dir.path() / c.name, 48000, c.outRate), std::exception);
    }
    // The convert=no model failed above for 48000 to 16000; with equal rates it must load.
    Harness<short> h;
    EXPECT_NO_THROW(h.make(tolva_test::writeTestModel(dir.path(), "same", "convert=no\n"), 16000, 16000));
}

}  // namespace
