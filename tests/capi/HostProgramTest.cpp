/*
 * Runs an external filter program end to end through WAV files and checks every sample it writes.
 * The test synthesises one second of mono audio, saves it with libsndfile, starts the program
 * through the shell and reads back both its output file and its captured report.
 */
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CApiFixture.h"

using capi_test::CApi;

namespace {

// An unreadable file gives an empty vector and leaves `rate` untouched, so the caller's initial 0
// then fails its rate check. The buffer holds one sample per frame, which fits mono files only.
std::vector<int16_t> read_wav(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return {};
    }
    std::vector<int16_t> samples(static_cast<std::size_t>(info.frames));
    sf_read_short(f, samples.data(), info.frames);
    sf_close(f);
    rate = info.samplerate;
    return samples;
}

void write_wav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

}  // namespace

// The host program loads the library with dlopen and filters a WAV file: with the
// test processor the output is the input times its scale.
TEST_F(CApi, HostProgramFiltersAWavFile) {
    std::vector<int16_t> input(48000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Values run from -4000 to 3999, so doubling gives at most -8000 to 7998 and never clips
        // in 16 bits.
        input[i] = static_cast<int16_t>((static_cast<int>(i * 37) % 8000) - 4000);
    }
    const std::string in_path = (dir_.path() / "in.wav").string();
    const std::string out_path = (dir_.path() / "out.wav").string();
    write_wav(in_path, input, 48000);
    const std::string command = std::string("'") + TOLVA_FILTER_WAV + "' --library '" + TOLVA_NC_LIBRARY +
                                "' --model '" + model("scale=2\n") + "' --in '" + in_path + "' --out '" + out_path +
                                "' > '" + (dir_.path() / "host.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int rate = 0;
    const auto output = read_wav(out_path, rate);
    EXPECT_EQ(rate, 48000);
    // Sizes must match before the loop below indexes both vectors.
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(output[i], 2 * input[i]) << i;
    }
    const std::string report = tolva_test::readFile(dir_.path() / "host.txt");
    // 48000 samples make 100 frames of 480; the trailing space keeps 1000 from matching.
    EXPECT_NE(report.find("frames: 100 "), std::string::npos) << report;
    EXPECT_NE(report.find("time per frame: mean "), std::string::npos) << report;
}
