// Forward + backward transform pairs at the sizes the processors use, on one and
// on twelve threads (sessions running side by side). "Kept" is the engine's Fft
// with its plans made once; "PerCall" plans, runs and destroys a plan per call.
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "dsp/Fft.h"
#include "dsp/PerCallFft.h"

namespace {

std::vector<float> signal(std::size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-32768.0f, 32767.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

void KeptPlans(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const TOLVA::DSP::Fft fft(n);  // one per session, as each processor owns its own
    const auto in = signal(n);
    std::vector<std::complex<float>> spectrum;
    std::vector<float> out;
    for (auto _ : state) {
        fft.computeForward(in, spectrum);
        fft.computeBackward(spectrum, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void PerCallPlans(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto in = signal(n);
    std::vector<std::complex<float>> spectrum;
    std::vector<float> out;
    for (auto _ : state) {
        TolvaTest::perCallForward(in, spectrum);
        TolvaTest::perCallBackward(spectrum, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Makes the FFTW planner thread-safe before any benchmark thread plans.
const TOLVA::DSP::Fft kPlannerSetUp(8);

}  // namespace

BENCHMARK(KeptPlans)->Arg(256)->Arg(512)->Arg(960)->Threads(1)->Threads(12)->UseRealTime();
BENCHMARK(PerCallPlans)->Arg(256)->Arg(512)->Arg(960)->Threads(1)->Threads(12)->UseRealTime();

BENCHMARK_MAIN();
