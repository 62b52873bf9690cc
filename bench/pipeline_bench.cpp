// The stages before the effects on the demo scene: reading the inputs, the
// height-map preparation, mesh and cube levels, tracing (all cores, one
// worker and the literal walk) and saving.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/demo_scene.h"
#include "bitmap/bitmap.h"
#include "common/parallel.h"
#include "common/scene.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "trace/fast/fast_trace.h"
#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace {

// The working directory is changed because the default scene's files are looked up there. It
// belongs to the whole process, so it is put back after the loop for the benchmarks that follow.
void BM_ReadInputs(benchmark::State& state) {
    const fs::path previous = fs::current_path();
    fs::current_path(demoScene().dir);
    for (auto _ : state) {
        FileReport report;
        auto map = loadHeightMap(Scene{}.classicHeightMap, {}, report);
        auto textures = loadTextureSet(Scene{}, report);
        benchmark::DoNotOptimize(map);
        benchmark::DoNotOptimize(textures);
    }
    fs::current_path(previous);
}
BENCHMARK(BM_ReadInputs)->Unit(benchmark::kMillisecond);

// The blur works in place and the scaling takes the map over, so each pass starts from a fresh
// copy of the demo map. The copy is part of the measured time.
void BM_BlurAndScaleDown(benchmark::State& state) {
    for (auto _ : state) {
        HeightMap map = demoScene().map;
        blurHeightMap(map);
        benchmark::DoNotOptimize(scaleDownHeightMap(std::move(map)));
    }
}
BENCHMARK(BM_BlurAndScaleDown)->Unit(benchmark::kMillisecond);

// The mesh is built anew in each pass and then handed to buildCubeLevels, so the time covers both
// steps together.
void BM_MeshAndCubeLevels(benchmark::State& state) {
    QuietConsole quiet;
    for (auto _ : state) {
        PolygonList mesh = buildTerrainMesh(demoScene().map);
        benchmark::DoNotOptimize(buildCubeLevels(mesh));
    }
}
BENCHMARK(BM_MeshAndCubeLevels)->Unit(benchmark::kMillisecond);

// The pool and the two buffers are made once, outside the measured loop. The mesh is copied within
// it, as in BM_TraceLiteral, so both times include the same copy and can be compared.
void BM_TraceAllCoresRoute(benchmark::State& state) {
    QuietConsole quiet;
    ColorBuffer color(3 * PixelCount);
    DepthBuffer depth(PixelCount);
    WorkerPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PolygonList mesh = demoScene().mesh;
        fastroute::traceRaysFast(mesh, demoScene().levels, demoScene().textures, color, depth,
                                 pool);
        benchmark::DoNotOptimize(color.data());
    }
}
// Measured by the clock on the wall, since the processor time of the calling thread would leave
// out what the pool's other threads do.
BENCHMARK(BM_TraceAllCoresRoute)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(workerCount())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The scene's preparation alone, the demo mesh settled, planned, given its
// solver data and its trees (part of the tracing stage).
void BM_PrepareScene(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The preparation takes a mesh it may change, so it gets a new copy each time; unlike in
        // the tracing benchmarks, the copy is kept out of the measured time.
        state.PauseTiming();
        PolygonList mesh = demoScene().mesh;
        state.ResumeTiming();
        benchmark::DoNotOptimize(fastroute::prepareSettledScene(mesh, demoScene().levels, pool));
    }
}
BENCHMARK(BM_PrepareScene)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(workerCount())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TraceLiteral(benchmark::State& state) {
    QuietConsole quiet;
    ColorBuffer color(3 * PixelCount);
    DepthBuffer depth(PixelCount);
    for (auto _ : state) {
        PolygonList mesh = demoScene().mesh;
        traceRaysLiteral(mesh, demoScene().levels, demoScene().textures, color, depth, Scene{}, {});
        benchmark::DoNotOptimize(color.data());
    }
}
// A fixed count of two passes keeps the library from choosing its own number of iterations.
BENCHMARK(BM_TraceLiteral)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SavePicture(benchmark::State& state) {
    const fs::path previous = fs::current_path();
    fs::current_path(demoScene().dir);
    // One value throughout is enough here: the bitmap is uncompressed, so the bytes written don't
    // depend on the picture's content.
    const OutputImage picture(3 * PixelCount, 128);
    for (auto _ : state) {
        FileReport report;
        benchmark::DoNotOptimize(saveBitmap(picture, ImageWidth, ImageHeight, report));
    }
    fs::current_path(previous);
}
BENCHMARK(BM_SavePicture)->Unit(benchmark::kMillisecond);

}  // namespace
