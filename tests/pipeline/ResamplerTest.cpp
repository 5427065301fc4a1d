#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/QimException.h"
#include "dsp/Resampler.h"
#include "dsp/ResamplerLibresample.h"

using TOLVA::COMMON::QimException;
using TOLVA::DSP::Resampler;
using TOLVA::DSP::ResamplerLibresample;

namespace {

std::vector<float> tone(size_t length, size_t offset) {
    std::vector<float> v(length);
    for (size_t i = 0; i < length; ++i) {
        v[i] = static_cast<float>(5000.0 * std::sin(0.07 * static_cast<double>(i + offset)));
    }
    return v;
}

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const QimException& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace

TEST(Resampler, ConstructionErrors) {
    const auto q5 = static_cast<Resampler::Quality>(5);
    const auto ch2 = static_cast<Resampler::Channels>(2);
    const std::string quality =
        "QIM exception was thrown in file tolva_dsp_resampler:27\nFunction: getQuality\n"
        "Message: Invalid resampler quality selected";
    const std::string channels =
        "QIM exception was thrown in file tolva_dsp_resampler:44\nFunction: getChannels\n"
        "Message: Invalid resampler channel selected";
    const std::string implQuality =
        "QIM exception was thrown in file tolva_dsp_resampler_libresample:29\nFunction: getQualityAsInt\n"
        "Message: Invalid resampler quality";
    EXPECT_EQ(messageOf([&] { Resampler(16000, 48000, ch2, q5); }), quality);  // quality is looked at first
    EXPECT_EQ(messageOf([&] { Resampler(16000, 48000, ch2, Resampler::Quality::Medium); }), channels);
    EXPECT_EQ(messageOf([&] { ResamplerLibresample(16000, 48000, 1, q5); }), implQuality);
    EXPECT_THROW(Resampler(0, 48000, Resampler::Mono, Resampler::Quality::Medium), TOLVA::COMMON::QimInvalidParameterException);
    EXPECT_THROW(Resampler(16000, 0, Resampler::Mono, Resampler::Quality::Medium), TOLVA::COMMON::QimInvalidParameterException);
    EXPECT_NO_THROW(Resampler(16000, 48000, Resampler::Stereo, Resampler::Quality::VeryHigh));
}

TEST(Resampler, QualityTable) {
    ResamplerLibresample r(1, 2, 1, ResamplerLibresample::Low);
    const int expected[] = {0, 0, 1, 1, 1};
    for (unsigned q = 0; q < 5; ++q) {
        EXPECT_EQ(r.getQuality(static_cast<ResamplerLibresample::Quality>(q)), expected[q]) << q;
    }
    EXPECT_THROW(r.getQuality(static_cast<ResamplerLibresample::Quality>(5)), QimException);
}

TEST(Resampler, EqualRatesCopyExactly) {
    Resampler r(480, 480, Resampler::Mono, Resampler::Quality::Medium);
    EXPECT_FALSE(r.enabledResample());
    EXPECT_TRUE(Resampler(480, 160, Resampler::Mono, Resampler::Quality::Medium).enabledResample());
    for (size_t offset : {0, 480}) {
        const auto in = tone(480, offset);
        std::vector<float> out{1.0F};
        EXPECT_EQ(r.resample(in, out), 480);
        EXPECT_EQ(out, in);
    }
}

TEST(Resampler, FirstCallPadsThenStreamContinues) {
    // 48 kHz to 16 kHz in 10 ms frames, compared with one long conversion of the same
    // signal: the frames are that stream delayed by the first call's zeros.
    Resampler framed(480, 160, Resampler::Mono, Resampler::Quality::Medium);
    Resampler whole(480, 160, Resampler::Mono, Resampler::Quality::Medium);
    const auto signal = tone(480 * 20, 0);
    std::vector<float> reference(4000);
    const int referenceCount = whole.resample(signal.data(), signal.size(), reference.data(), reference.size());

    std::vector<float> stream;
    int zeros = 0;
    for (int f = 0; f < 20; ++f) {
        const std::vector<float> in(signal.begin() + f * 480, signal.begin() + (f + 1) * 480);
        std::vector<float> out;
        const int produced = framed.resample(in, out);
        ASSERT_EQ(out.size(), 160U);
        ASSERT_GT(produced, 0);
        if (f == 0) {
            EXPECT_LT(produced, 160);
            zeros = 160 - produced + 1;
        }
        stream.insert(stream.end(), out.begin(), out.end());
    }
    for (int i = 0; i < zeros; ++i) {
        ASSERT_EQ(stream[i], 0.0F) << i;
    }
    // No gaps or repeats: the framed stream is the unframed one shifted by `zeros`.
    const size_t compared = std::min<size_t>(stream.size() - zeros, static_cast<size_t>(referenceCount));
    ASSERT_GT(compared, 3000U);
    for (size_t i = 0; i < compared; ++i) {
        ASSERT_NEAR(stream[zeros + i], reference[i], 1e-3F) << i;
    }
}

TEST(Resampler, ResetMakesTheNextCallAFirstCall) {
    Resampler used(441, 160, Resampler::Mono, Resampler::Quality::Medium);
    std::vector<float> out;
    used.resample(tone(441, 0), out);
    used.resample(tone(441, 441), out);
    EXPECT_TRUE(used.reset());

    Resampler fresh(441, 160, Resampler::Mono, Resampler::Quality::Medium);
    for (size_t f = 0; f < 3; ++f) {
        const auto in = tone(441, 999 * f);
        std::vector<float> a;
        std::vector<float> b;
        EXPECT_EQ(used.resample(in, a), fresh.resample(in, b));
        EXPECT_EQ(a, b) << f;
    }
}

TEST(Resampler, RawCallWithoutOutputRoomReturnsAtOnce) {
    Resampler r(160, 480, Resampler::Mono, Resampler::Quality::Medium);
    const auto in = tone(160, 0);
    float out[1];
    EXPECT_EQ(r.resample(in.data(), in.size(), out, 0), 0);
}

TEST(Resampler, SampleTypeConversions) {
    std::vector<float> f;
    Resampler::shortToFloat({-32768, 0, 32767}, f);
    EXPECT_EQ(f, (std::vector<float>{-32768.0F, 0.0F, 32767.0F}));
    std::vector<short> s;
    Resampler::floatToShort({32766.9F, -1.7F, 0.4F}, s);
    EXPECT_EQ(s, (std::vector<short>{32766, -1, 0}));
}
