/*
 * Checks three small helpers of a session: resampling by linear interpolation, the list of
 * accepted sample rates, and the model kind read from the end of a path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/session/Resample.h"
#include "lib/session/SessionTables.h"

using plugin::pass_through;

TEST(SessionPieces, PassThroughTable) {
    struct Int16Case {
        std::vector<int16_t> in;
        std::size_t m;
        std::vector<int16_t> out;
    };
    // Output i is read at position i * in.size() / out.size(). For {0, 3} into 4 the positions are
    // 0, 0.5, 1 and 1.5, giving 0, 1.5 rounded to 2, 3, and 3 again since nothing lies past the
    // last sample.
    const std::vector<Int16Case> cases = {
        {{0, 3}, 4, {0, 2, 3, 3}},
        {{0, -3}, 4, {0, -2, -3, -3}},
        {{5, 6, 7}, 3, {5, 6, 7}},
        {{-32768, 32767}, 3, {-32768, 10922, 32767}},
        {{10, 20, 30, 40}, 2, {10, 30}},
        {{}, 3, {99, 99, 99}},   // one side empty: left unwritten
        {{1, 2}, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> out(c.m, 99);
        pass_through(c.in, out);
        EXPECT_EQ(out, c.out);
    }
    const std::vector<float> in{1, 2, 3, 4};
    std::vector<float> out(2);
    pass_through(in, out);
    EXPECT_EQ(out, (std::vector<float>{1, 3}));
    std::vector<float> up(3);
    pass_through(std::vector<float>{0.0f, 1.0f}, up);
    EXPECT_EQ(up, (std::vector<float>{0.0f, 2.0f / 3.0f, 1.0f}));
}

TEST(SessionPieces, RatesAndModelKinds) {
    for (uint32_t rate : {8000u, 16000u, 24000u, 32000u, 44100u, 48000u, 88200u, 96000u}) {
        EXPECT_TRUE(plugin::is_accepted_rate(rate)) << rate;
    }
    for (uint32_t rate : {0u, 11025u, 12000u, 22050u, 192000u}) {
        EXPECT_FALSE(plugin::is_accepted_rate(rate)) << rate;
    }
    // The end of the path decides, with case respected, so a prefix such as x- is accepted and a
    // .bak suffix is not.
    EXPECT_EQ(plugin::model_kind_of("/m/noisefilter-a.tiv"), 0);
    EXPECT_EQ(plugin::model_kind_of("voicefilter-b.tiv"), 1);
    EXPECT_EQ(plugin::model_kind_of("x-voicefilter-c.tiv"), 2);
    EXPECT_EQ(plugin::model_kind_of("/m/VoiceFilter-C.tiv"), std::nullopt);
    EXPECT_EQ(plugin::model_kind_of("voicefilter-c.tiv.bak"), std::nullopt);
    EXPECT_EQ(plugin::model_kind_of(""), std::nullopt);
}
