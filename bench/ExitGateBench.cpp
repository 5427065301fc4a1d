// What the exit gate adds to every frame: one pass through it, on one thread and on
// twelve threads at once (sessions side by side, all counting on the same gate). A
// 10 ms frame itself takes tens of microseconds (frame_bench).
#include <benchmark/benchmark.h>

#include "common/ExitGate.h"

namespace {

void PassPerFrame(benchmark::State& state) {
    for (auto _ : state) {
        const TOLVA::COMMON::ExitGate::Pass pass;
        benchmark::DoNotOptimize(static_cast<bool>(pass));
    }
}

}  // namespace

BENCHMARK(PassPerFrame)->Threads(1)->Threads(12)->UseRealTime();

BENCHMARK_MAIN();
