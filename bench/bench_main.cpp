// The benchmarks' main: the program's heap set-up first, so that the stages
// meet the heap as they do in a real run.
#include <benchmark/benchmark.h>

#include "app/heap.h"

int main(int argc, char** argv) {
    prepareHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
