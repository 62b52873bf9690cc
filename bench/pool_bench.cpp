// What one piece of work costs the pool beyond the work itself: parts that
// do nothing, on a pool kept between pieces as the program keeps its own.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/parallel.h"

namespace {

void BM_PoolDispatch(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    const int parts = static_cast<int>(state.range(1));
    // A counter per slot, each on a cache line of its own.
    struct alignas(64) Counter {
        long value = 0;
    };
    std::vector<Counter> counters(static_cast<std::size_t>(pool.size()));
    for (auto _ : state)
        parallelForSlots(pool, parts, parts, [&](int slot, int begin, int) {
            counters[static_cast<std::size_t>(slot)].value += begin;
        });
    benchmark::DoNotOptimize(counters.data());
}

BENCHMARK(BM_PoolDispatch)
    ->ArgNames({"workers", "parts"})
    ->Args({1, 100})
    ->Args({workerCount(), 15})
    ->Args({workerCount(), 100})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
