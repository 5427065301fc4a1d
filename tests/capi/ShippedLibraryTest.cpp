// The shipped library with the real processors and the demo model, end to end
// through the C interface.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "capi/MixModels.h"
#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"

using capi_test::CApi;
using capi_test::records;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 440.0;
constexpr double kToneAmp = 8000.0;   // 16-bit scale, well above the demo gate
constexpr double kNoiseAmp = 2000.0;  // uniform, at the gate's level

std::vector<char> demoModelBytes() {
    std::ifstream in(TOLVA_DEMO_MODEL, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tone's amplitude at 440 Hz over [from, from + n) and the RMS of what is left
// once that sinusoid is taken out. The window holds a whole number of periods, so
// the projection is exact for any delay of the output.
struct Split {
    double toneAmp;
    double residualRms;
};

Split splitTone(const std::vector<double>& x, size_t rate, size_t from, size_t n) {
    double c = 0.0, s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * kPi * kToneHz * static_cast<double>(i) / static_cast<double>(rate);
        c += x[from + i] * std::cos(w);
        s += x[from + i] * std::sin(w);
    }
    c *= 2.0 / static_cast<double>(n);
    s *= 2.0 / static_cast<double>(n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * kPi * kToneHz * static_cast<double>(i) / static_cast<double>(rate);
        const double r = x[from + i] - c * std::cos(w) - s * std::sin(w);
        sum += r * r;
    }
    return {std::hypot(c, s), std::sqrt(sum / static_cast<double>(n))};
}

struct Case {
    uint32_t outRate;
    bool useFloat;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "48000 -> " << c.outRate << (c.useFloat ? " float" : " int16");
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::to_string(info.param.outRate) + (info.param.useFloat ? "Float" : "Int16");
}

class ShippedLibrary : public CApi, public ::testing::WithParamInterface<Case> {
protected:
    std::string demoModel() {
        const auto path = dir_.path() / "noisefilter-a.tiv";
        std::filesystem::copy_file(TOLVA_DEMO_MODEL, path);
        return path.string();
    }
};

// Two seconds of a loud tone in white noise at 48 kHz: the output is finite, the
// tone comes out at its level and the noise loses most of its.
TEST_P(ShippedLibrary, DemoModelKeepsTheToneAndDropsTheNoise) {
    const Case c = GetParam();
    load();
    void* session = audio_filter_create_v2(48000, c.outRate, options(demoModel(), c.useFloat).c_str(),
                                           stream().c_str());
    ASSERT_NE(session, nullptr);

    const size_t inHop = 480;
    const size_t outHop = c.outRate / 100;
    const size_t frames = 200;
    std::mt19937 rnd(11);
    std::uniform_real_distribution<double> uni(-kNoiseAmp, kNoiseAmp);
    std::vector<double> noise;
    std::vector<double> out;
    for (size_t f = 0; f < frames; ++f) {
        std::vector<double> in(inHop);
        for (size_t i = 0; i < inHop; ++i) {
            const double t = static_cast<double>(f * inHop + i) / 48000.0;
            noise.push_back(uni(rnd));
            in[i] = kToneAmp * std::sin(2 * kPi * kToneHz * t) + noise.back();
        }
        if (c.useFloat) {
            std::vector<float> fin(inHop), fout(outHop, NAN);
            for (size_t i = 0; i < inHop; ++i) fin[i] = static_cast<float>(in[i] / 32768.0);
            audio_filter_process_float_v2(session, inHop, fin.data(), outHop, fout.data());
            for (float v : fout) out.push_back(static_cast<double>(v) * 32768.0);
        } else {
            std::vector<int16_t> iin(inHop), iout(outHop);
            for (size_t i = 0; i < inHop; ++i) iin[i] = static_cast<int16_t>(std::lround(in[i]));
            audio_filter_process_int16_v2(session, inHop, iin.data(), outHop, iout.data());
            out.insert(out.end(), iout.begin(), iout.end());
        }
    }
    audio_filter_destroy(session);

    ASSERT_EQ(out.size(), frames * outHop);
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
    // 1.5 s (660 periods) after the first quarter second, past the delay and the
    // gate's settling.
    const Split split = splitTone(out, c.outRate, c.outRate / 4, c.outRate * 3 / 2);
    double noiseSum = 0.0;
    for (double v : noise) noiseSum += v * v;
    const double noiseIn = std::sqrt(noiseSum / static_cast<double>(noise.size()));
    EXPECT_NEAR(split.toneAmp / kToneAmp, 1.0, 0.05);
    // Unfiltered, the residual would be the input noise (0.58 of it in the 8 kHz band
    // of a 16 kHz output).
    EXPECT_LT(split.residualRms / noiseIn, 0.25) << split.residualRms << " vs " << noiseIn;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ShippedLibrary,
                         ::testing::Values(Case{48000, false}, Case{48000, true}, Case{16000, false},
                                           Case{16000, true}),
                         caseName);

// A truncated container is refused with the session-start record, and the library
// keeps serving sessions with the intact model.
TEST_F(CApi, TruncatedDemoModelIsRefused) {
    load();
    const std::vector<char> bytes = demoModelBytes();
    ASSERT_GT(bytes.size(), 64u);
    for (size_t keep : {size_t{0}, size_t{16}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const auto path = dir_.path() / "noisefilter-a.tiv";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
        tolva_test::StderrCapture capture;
        EXPECT_EQ(audio_filter_create_v2(48000, 48000, options(path.string()).c_str(), stream().c_str()), nullptr);
        const auto got = records(capture);
        ASSERT_EQ(got.size(), 1u) << capture.text();
        EXPECT_TRUE(got[0].starts_with(
            R"(code=118 msg="could not start noise cancellation for this stream" reason="tolva sdk error: NcSession::initSession: Invalid model or configuration: )"))
            << got[0];
    }
    const auto path = dir_.path() / "intact-noisefilter-a.tiv";
    std::filesystem::copy_file(TOLVA_DEMO_MODEL, path);
    void* session = audio_filter_create_v2(48000, 16000, options(path.string()).c_str(), stream().c_str());
    EXPECT_NE(session, nullptr);
    audio_filter_destroy(session);
}

// A model that cannot give correct audio is refused when the session opens, one row
// per kind of refusal: the host gets a NULL session and the session-start record.
TEST_F(CApi, BrokenModelsAreRefusedWhenTheSessionOpens) {
    using nlohmann::json;
    namespace demo = tolva_tools::demo;
    const demo::DemoModelOptions demoOptions;  // 16 kHz, 20 ms frames
    const auto classic = [&](const std::function<void(json&)>& edit) {
        json document = demo::demoFrameProcessorDocument(demoOptions);
        edit(document);
        return demo::buildDemoContainer(demoOptions, document);
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> container;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"a limit of the cleaner", classic([](json& d) { d["rescaleRange"]["coefficientNumber"] = 200000000; }),
         "coefficientNumber 200000000 is not the 161 bins of the spectrum."},
        {"a size over its bound", classic([](json& d) { d["frameCount"] = 3000000; }),
         "frameCount 3000000 is out of range [1, 1024]."},
        {"a working rate outside the range", classic([](json& d) { d["workingSampleRate"] = 2000000000; }),
         "workingSampleRate 2000000000 Hz is outside the working rates of 8000 to 96000 Hz."},
        {"an incomplete output", classic([](json& d) { d["workingFrameDuration"] = 16, d["step"] = 128; }),
         "a 16 ms model frame on 10 ms stream frames has a delay of 0 samples, fewer than the 212 that complete its "
         "output to within -60 dB."},
        {"a deep-filter geometry", dfnet_test::dfModelContainer([] {
             dfnet_test::ModelShape s;
             s.workingRate = 4800000000000;
             return s;
         }()),
         "workingSampleRate 4800000000000 Hz is outside the working rates of 8000 to 96000 Hz."},
    };
    load();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string record = refusedOpenRecord(row.container);
        EXPECT_NE(record.find(row.reason), std::string::npos) << record;
    }
}

// A frame of NaN samples from the host costs nothing lasting: it and the 100 frames
// after it come out finite, and the session keeps filtering (no failure record).
TEST_F(CApi, NaNFrameDoesNotPoisonTheSession) {
    load();
    const auto path = dir_.path() / "noisefilter-a.tiv";
    std::filesystem::copy_file(TOLVA_DEMO_MODEL, path);
    tolva_test::StderrCapture capture;
    void* session = audio_filter_create_v2(48000, 48000, options(path.string(), true).c_str(), stream().c_str());
    ASSERT_NE(session, nullptr);
    std::mt19937 rnd(5);
    std::uniform_real_distribution<float> uni(-0.06f, 0.06f);
    for (size_t f = 0; f < 111; ++f) {
        std::vector<float> in(480), out(480, 0.0f);
        for (size_t i = 0; i < in.size(); ++i) {
            const double t = static_cast<double>(f * 480 + i) / 48000.0;
            in[i] = f == 10 ? NAN : static_cast<float>(0.25 * std::sin(2 * kPi * kToneHz * t)) + uni(rnd);
        }
        audio_filter_process_float_v2(session, in.size(), in.data(), out.size(), out.data());
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << "frame " << f;
    }
    audio_filter_destroy(session);
    EXPECT_TRUE(records(capture).empty()) << capture.text();
}

}  // namespace

// A session on a network whose every run fails in ONNX Runtime: three frames, the
// first of which fails. Returns what standard error received.
std::vector<std::string> failingOnnxRunLines(const std::filesystem::path& dir, const std::string& options,
                                             const std::string& stream) {
    const auto path = dir / "noisefilter-a.tiv";
    tolva_test::writeBytes(path, tolva_test::onnxClassicContainer(TOLVA_MODELS_DIR, "onnx_gather_oob.ort"));
    tolva_test::StderrCapture capture;
    void* session = audio_filter_create_v2(16000, 16000, options.c_str(), stream.c_str());
    EXPECT_NE(session, nullptr) << capture.text();
    if (session == nullptr) return capture.lines();
    std::vector<int16_t> in(160, 1000), out(160);
    for (int frame = 0; frame < 3; ++frame) {
        audio_filter_process_int16(session, in.size(), in.data(), out.data());
    }
    audio_filter_destroy(session);
    EXPECT_EQ(out, in) << "the session passes audio through after the failure";
    const auto got = records(capture);
    EXPECT_EQ(got.size(), 1u) << capture.text();
    if (!got.empty()) {
        EXPECT_TRUE(got[0].starts_with("code=119 ")) << got[0];
    }
    return capture.lines();
}

// Unless the filter asks for them, ONNX Runtime's own messages stay off standard
// error: a run that fails leaves the numbered record and nothing else.
TEST_F(CApi, AFailingOnnxRunWritesOnlyTheRecord) {
    load();
    const auto lines = failingOnnxRunLines(dir_.path(), options((dir_.path() / "noisefilter-a.tiv").string()), stream());
    EXPECT_EQ(lines.size(), 1u);
}

// Asked for by their target, they show: the runtime's error, as warning records of
// the target "onnxruntime", before the failure record.
TEST_F(CApi, TheRuntimesMessagesShowUnderTheirTarget) {
    setenv("QX_NC_LOG", "error,onnxruntime=warn", 1);
    load();
    const auto lines = failingOnnxRunLines(dir_.path(), options((dir_.path() / "noisefilter-a.tiv").string()), stream());
    unsetenv("QX_NC_LOG");
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("Z WARN  onnxruntime] "), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("Gather node"), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines.back().find("quenrix-nc] code=119 "), std::string::npos) << lines.back();
}
