// Matrix products through the BLAS facade at the sizes of the networks: one feature row
// by a 256x768 layer (sgemv path) and an 8x256 block by a 256x256 layer (sgemm path),
// with one BLAS thread and with the library's default thread count.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <random>
#include <vector>

#include "blas/TolvaBlas.h"

namespace {

const int kDefaultThreads = openblas_get_num_threads();

std::vector<float> randomValues(size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

void matMul(benchmark::State& state, size_t rows, size_t inner, size_t cols) {
    const int threads = state.range(0) == 0 ? kDefaultThreads : static_cast<int>(state.range(0));
    openblas_set_num_threads(threads);
    const auto blas = TOLVA::BLAS::TolvaBlas::create();
    const auto a = randomValues(rows * inner);
    const auto b = randomValues(inner * cols);
    const auto bias = randomValues(rows * cols);
    std::vector<float> out(rows * cols);
    for (auto _ : state) {
        blas->matMul(a.data(), rows, inner, false, b.data(), inner, cols, false, bias.data(), rows, cols, out.data(),
                     rows, cols);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["blas_threads"] = threads;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows * inner * cols));
    openblas_set_num_threads(kDefaultThreads);
}

void RowBy256x768(benchmark::State& state) { matMul(state, 1, 256, 768); }
void Block8x256By256x256(benchmark::State& state) { matMul(state, 8, 256, 256); }

// Argument: BLAS threads, 0 for the library's default.
BENCHMARK(RowBy256x768)->Arg(1)->Arg(0);
BENCHMARK(Block8x256By256x256)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
