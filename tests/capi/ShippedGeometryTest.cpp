// Model geometries of both engines through the shipped library, each on a stream at
// every rate the C interface takes. A session either is refused when it opens (a NULL
// session, the session-start record naming the reason, no assertion dump) or filters
// every frame of a run that covers a whole cycle of its frame pattern: no failure
// record, every sample finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "CApiFixture.h"
#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"
#include "tivbuild/ContainerWriter.h"

using capi_test::CApi;
using capi_test::records;

namespace {

using json = nlohmann::json;
namespace demo = tolva_tools::demo;

std::vector<uint8_t> modelFile(const std::string& name) {
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Engine { Classic, DeepFilter };

struct Geometry {
    Engine engine;
    size_t rate;        // working rate, Hz
    size_t durationMs;  // working frame
    const char* network = nullptr;  // a deep filter's network in place of its geometry's own
    size_t frames() const { return durationMs * rate / 1000; }
    size_t step() const { return (frames() + 1) / 2; }  // an odd frame fits its two hops
};

// The classic cleaner over one uncompressed band of every bin but DC, under a sigmoid
// gate whose band dimension is open, so one network serves every geometry.
std::vector<uint8_t> classicModel(const Geometry& g) {
    demo::DemoModelOptions options;
    json document = demo::demoFrameProcessorDocument(options);
    const size_t bins = g.step();
    document["workingSampleRate"] = g.rate;
    document["workingFrameDuration"] = g.durationMs;
    document["step"] = g.step();
    document["compressRate"] = 0;
    document["rescaleRange"]["filterRangeEnd"] = bins + 1;
    document["rescaleRange"]["coefficientNumber"] = bins + 1;
    // Centred on a white-noise level of 1000 per sample: louder bins pass.
    document["normalizationParams"] = {
        {"weight_MU", std::vector<float>(bins, std::log(1e6f * static_cast<float>(g.frames()) / 2.0f))},
        {"weight_SD", {2.0}}};
    json config = demo::demoMainConfiguration("gate-open");
    config["inferConfigs"][0]["engType"] = "ONNX";
    const std::string fp = document.dump();
    tolva_tools::ContainerSpec spec;
    spec.configText = config.dump();
    spec.files.push_back({"demo-fp", std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({"gate-open", modelFile("table_gate_open.ort")});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// The deep filter with the generated network of its bins (or `network`).
std::vector<uint8_t> deepFilterModel(const Geometry& g) {
    dfnet_test::ModelShape shape;
    shape.workingRate = g.rate;
    shape.workingDurationMs = g.durationMs;
    shape.step = g.step();
    shape.frameLength = g.frames();
    const std::string network =
        g.network != nullptr ? g.network : "geometry_df_" + std::to_string(g.frames() / 2 + 1) + ".ort";
    // Runtimes are cached by uid: one per network file.
    return dfnet_test::dfModelContainer(shape, modelFile(network), "ONNX", network);
}

constexpr size_t kWorkingRates[] = {8000,  11025, 12000, 12300, 12345, 16000, 20000, 22000,
                                    22050, 24000, 32000, 44100, 48000, 88200, 96000};

// Why a geometry is refused on every stream, or "" for one that runs on every stream:
// odd frames cannot overlap by half, and the deep filter's 32 ms frame at 88.2 kHz
// has a delay (31 ms, 2734 samples) short of the 2821 that its output read needs.
std::string refusal(const Geometry& g) {
    if (g.frames() % 2 != 0) {
        return std::string(g.engine == Engine::Classic ? "Invalid noise-cancellation model: "
                                                       : "Invalid deep-filter model: ") +
               "a " + std::to_string(g.durationMs) + " ms frame at " + std::to_string(g.rate) + " Hz is " +
               std::to_string(g.frames()) + " samples, an odd length whose hops cannot overlap by half.";
    }
    if (g.engine == Engine::DeepFilter && g.rate == 88200 && g.durationMs == 32) {
        return "DfProcessor::readAndInitParams(): a 32 ms model frame on 10 ms stream frames has a delay of 2734 "
               "samples, fewer than the 2821 that complete its output.";
    }
    return "";
}

std::vector<Geometry> table() {
    std::vector<Geometry> rows;
    for (const Engine engine : {Engine::Classic, Engine::DeepFilter}) {
        for (const size_t ms : {20, 32}) {
            for (const size_t rate : kWorkingRates) rows.push_back({engine, rate, ms});
        }
    }
    // A deep filter whose log port holds one element more than its 481 features.
    rows.push_back({Engine::DeepFilter, 48000, 20, "table_df_log_482.ort"});
    return rows;
}

// Frames that cover a whole cycle of the pattern in which hops fall on frames.
size_t framesFor(const Geometry& g) {
    const size_t perFrame = g.rate / 100;
    return std::max<size_t>(1000, g.step() / std::gcd(perFrame, g.step()) + 2);
}

}  // namespace

class GeometryTable : public CApi, public ::testing::WithParamInterface<uint32_t> {
protected:
    // Opens a session on the model (float for the classic rows, 16-bit for the deep
    // filter's) and filters a tone in noise; false when it was refused, `got` then
    // holding the record.
    bool filter(const Geometry& g, std::vector<std::string>& got, size_t& nonFinite) {
        const uint32_t rate = GetParam();
        const bool useFloat = g.engine == Engine::Classic;
        const auto path = dir_.path() / "noisefilter-a.tiv";
        const std::vector<uint8_t> bytes = g.engine == Engine::Classic ? classicModel(g) : deepFilterModel(g);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        tolva_test::StderrCapture capture;
        void* session = audio_filter_create_v2(rate, rate, options(path.string(), useFloat).c_str(), stream().c_str());
        if (session == nullptr) {
            got = records(capture);
            if (got.size() != 1) got.push_back(capture.text());
            return false;
        }
        const size_t n = rate / 100;
        std::mt19937 rnd(7);
        std::uniform_real_distribution<float> noise(-0.06f, 0.06f);
        std::vector<float> in(n), out(n);
        std::vector<int16_t> in16(n), out16(n);
        nonFinite = 0;
        for (size_t f = 0, frames = framesFor(g); f < frames; ++f) {
            for (size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(f * n + i) / rate;
                in[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * t)) + noise(rnd);
                in16[i] = static_cast<int16_t>(in[i] * 32767.0f);
            }
            if (useFloat) {
                audio_filter_process_float_v2(session, n, in.data(), n, out.data());
                nonFinite += static_cast<size_t>(std::count_if(out.begin(), out.end(), [](float v) { return !std::isfinite(v); }));
            } else {
                audio_filter_process_int16_v2(session, n, in16.data(), n, out16.data());
            }
        }
        audio_filter_destroy(session);
        got = records(capture);
        return true;
    }
};

TEST_P(GeometryTable, EachModelIsRefusedAtOpenOrFiltersEveryFrame) {
    load();
    const auto dump = dir_.path() / "QIM" / "logs" / "qim-assert-dump.txt";
    size_t opened = 0;
    size_t refused = 0;
    for (const Geometry& g : table()) {
        const std::string name = std::string(g.engine == Engine::Classic ? "classic" : "deep filter") + " " +
                                 std::to_string(g.rate) + " Hz, " + std::to_string(g.durationMs) + " ms" +
                                 (g.network != nullptr ? std::string(", ") + g.network : "");
        SCOPED_TRACE(name + " on a " + std::to_string(GetParam()) + " Hz stream");
        std::vector<std::string> got;
        size_t nonFinite = 0;
        std::string seen;
        if (!filter(g, got, nonFinite)) {
            ++refused;
            ASSERT_EQ(got.size(), 1u) << got.back();
            seen = "refused: " + got[0].substr(std::min(got[0].find(" reason="), got[0].size()));
            EXPECT_TRUE(got[0].starts_with(R"(code=118 msg="could not start noise cancellation for this stream" )"))
                << got[0];
            EXPECT_FALSE(refusal(g).empty()) << got[0];
            EXPECT_NE(got[0].find(refusal(g)), std::string::npos) << got[0];
        } else {
            ++opened;
            seen = std::to_string(framesFor(g)) + " frames, " + std::to_string(got.size()) + " records";
            EXPECT_EQ(refusal(g), "");
            EXPECT_TRUE(got.empty()) << got.front();
            EXPECT_EQ(nonFinite, 0u);
        }
        EXPECT_FALSE(std::filesystem::exists(dump)) << tolva_test::readFile(dump);
        std::printf("| %6u Hz stream | %-42s | %s\n", GetParam(), name.c_str(), seen.c_str());
    }
    std::printf("%u Hz stream: %zu sessions filtered every frame, %zu refused at open\n", GetParam(), opened, refused);
}

INSTANTIATE_TEST_SUITE_P(StreamRates, GeometryTable,
                         ::testing::Values(8000u, 16000u, 24000u, 32000u, 44100u, 48000u, 88200u, 96000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });
