// One 10 ms frame at 48 kHz in and out through the noise-cancellation processor, per
// model: the demo model (16 kHz, no hidden layer), the real-size models (about 88k
// parameters in two hidden GRU layers, at 48 and 16 kHz) and the small deep-filter
// fixture on ONNX Runtime. Each runs with one BLAS thread and with OpenBLAS's default,
// and reports the time and the heap calls per frame (allocations and frees at the C
// allocator, ONNX Runtime's and OpenBLAS's own included). Figures only: nothing here
// is asserted.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "dfnet/DfModelContainer.h"
#include "sdk/InheritedLambda.h"
#include "support/AllocationCounter.h"

namespace {

namespace NC = TOLVA::Audio::NoiseCancellation;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;

constexpr size_t kFrame = 480;
constexpr int kWarmUpFrames = 20;
const int kDefaultThreads = openblas_get_num_threads();

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> deepFilterContainer() {
    return dfnet_test::dfModelContainer(dfnet_test::ModelShape{}, readFile(TOLVA_MODELS_DIR "/bench_df_fixture.ort"));
}

// A 440 Hz tone in white noise, float samples in [-1, 1], one frame per call.
class Signal {
public:
    void next(std::vector<float>& frame) {
        frame.resize(kFrame);
        for (float& s : frame) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
            s = 0.3f * std::sin(phase) + 0.05f * noise;
            phase += 2.0f * 3.14159265f * 440.0f / 48000.0f;
            if (phase > 6.2831853f) phase -= 6.2831853f;
        }
    }

private:
    uint32_t seed = 7;
    float phase = 0.0f;
};

void frames(benchmark::State& state, const std::vector<uint8_t>& model) {
    const int threads = state.range(0) == 0 ? kDefaultThreads : static_cast<int>(state.range(0));
    openblas_set_num_threads(threads);
    if (model.empty()) {
        state.SkipWithError("model file missing");
        return;
    }
    NC::Configuration configuration;
    configuration.outputSamplingRate = 48000;
    configuration.modelData = model.data();
    configuration.modelDataSize = model.size();
    float sink = 0.0f;
    auto handler = std::make_shared<
        TOLVA::InheritedLambdaForHandler<NC::ResultHandler<float>, std::vector<float>&, std::function<void(std::vector<float>&)>>>(
        [&sink](std::vector<float>& out) { sink += out.empty() ? 0.0f : out[0]; });
    const auto processor =
        TOLVA::createFrameProcessor<float, StreamDescriptor, NC::Configuration, NC::PerFrameConfigurationSupplier,
                                    NC::ResultHandler<float>>(
            TOLVA::SdkConfig{}, StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000}, configuration, nullptr,
            handler);
    Signal signal;
    std::vector<float> frame;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        signal.next(frame);
        processor->process(frame);
    }
    size_t allocations = 0;
    size_t frees = 0;
    for (auto _ : state) {
        state.PauseTiming();
        signal.next(frame);
        state.ResumeTiming();
        allocation_counter::start();
        processor->process(frame);
        const allocation_counter::Counts counts = allocation_counter::stop();
        allocations += counts.allocations;
        frees += counts.frees;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["blas_threads"] = threads;
    const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / iterations;
    state.counters["frees_per_frame"] = static_cast<double>(frees) / iterations;
    openblas_set_num_threads(kDefaultThreads);
}

void DemoModel16k(benchmark::State& state) {
    static const auto model = readFile(TOLVA_DEMO_DIR "/noisefilter.tiv");
    frames(state, model);
}
void RealSize48k(benchmark::State& state) {
    static const auto model = readFile(TOLVA_DEMO_DIR "/benchmodel-48k.tiv");
    frames(state, model);
}
void RealSize16k(benchmark::State& state) {
    static const auto model = readFile(TOLVA_DEMO_DIR "/benchmodel-16k.tiv");
    frames(state, model);
}
void DeepFilterFixture(benchmark::State& state) {
    static const auto model = deepFilterContainer();
    frames(state, model);
}

// Argument: BLAS threads, 0 for OpenBLAS's default. Times are per frame.
BENCHMARK(DemoModel16k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RealSize48k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RealSize16k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeepFilterFixture)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
