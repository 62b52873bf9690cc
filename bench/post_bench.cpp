// The three effects and the conversion on the demo scene's traced picture,
// with 1 worker and with all cores (post/fast/); the literal forms
// (post/post.h) run alongside for comparison.
#include <benchmark/benchmark.h>

#include "bench/demo_scene.h"
#include "post/fast/antialias.h"
#include "post/fast/bloom.h"
#include "post/fast/depth_of_field.h"
#include "post/post.h"

namespace {

// The demo scene's traced picture and depths: the effects' real input.
const ColorBuffer& benchPicture() { return demoScene().color; }
const DepthBuffer& benchDepths() { return demoScene().depth; }

// A pool per benchmark, kept for all its iterations as the program keeps its own.
void workerArguments(benchmark::internal::Benchmark* b) {
    b->ArgName("workers")->Arg(1);
    // With a single worker available the second run would only repeat the first, so it is left
    // out.
    if (workerCount() > 1) b->Arg(workerCount());
    // Wall-clock time, so that the work of the pool's threads shows in the result.
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The effect reads one buffer and writes another, so the input stays as it was and needs no
// renewal between passes. The copy of the picture and the output buffer are made before the loop
// and not measured.
void BM_Antialiasing(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    const ColorBuffer in = benchPicture();
    WorkImage out(in.size());
    for (auto _ : state) {
        fastroute::applyAntialiasingFast(in, out, ClassicPicture, pool);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Antialiasing)->Apply(workerArguments);

// Takes the depths beside the colours; both are const, so each pass works on the same input and
// only out is written.
void BM_DepthOfField(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    const ColorBuffer in = benchPicture();
    const DepthBuffer depth = benchDepths();
    WorkImage out(in.size());
    for (auto _ : state) {
        fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, pool);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DepthOfField)->Apply(workerArguments);

// Bloom changes color itself, so without the reset each pass would start from the result of the
// last one. The reset happens with the clock stopped.
void BM_Bloom(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    const ColorBuffer picture = benchPicture();
    ColorBuffer color(picture.size());
    WorkImage work(picture.size());
    for (auto _ : state) {
        state.PauseTiming();
        color = picture;
        state.ResumeTiming();
        // The blur image is made anew by each call and freed at the end of the pass, before the
        // clock is next stopped, so both count in the time.
        BlurImage blur = fastroute::applyBloomFast(color, work, ClassicPicture, pool);
        benchmark::DoNotOptimize(blur.data());
    }
}
BENCHMARK(BM_Bloom)->Apply(workerArguments);

// Only the conversion to output values is measured; the colours are read and the same output
// buffer is overwritten in each pass.
void BM_ConvertToOutputImage(benchmark::State& state) {
    WorkerPool pool(static_cast<int>(state.range(0)));
    const ColorBuffer color = benchPicture();
    OutputImage out(color.size());
    for (auto _ : state) {
        convertToOutputImage(color, out, ClassicPicture, pool);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ConvertToOutputImage)->Apply(workerArguments);

// The same input, buffers and picture size as BM_Antialiasing, but without a pool, so its time
// compares directly with that benchmark's one-worker run.
void BM_AntialiasingLiteral(benchmark::State& state) {
    const ColorBuffer in = benchPicture();
    WorkImage out(in.size());
    for (auto _ : state) {
        applyAntialiasing(in, out, ClassicPicture);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_AntialiasingLiteral)->Unit(benchmark::kMillisecond);

// The literal counterpart of BM_DepthOfField; a change to the input of one has to be made in the
// other for the times to stay comparable.
void BM_DepthOfFieldLiteral(benchmark::State& state) {
    const ColorBuffer in = benchPicture();
    const DepthBuffer depth = benchDepths();
    WorkImage out(in.size());
    for (auto _ : state) {
        applyDepthOfField(in, depth, out, ClassicPicture);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DepthOfFieldLiteral)->Unit(benchmark::kMillisecond);

// Resets color with the clock stopped, as BM_Bloom does, so that neither of the two times includes
// the copy.
void BM_BloomLiteral(benchmark::State& state) {
    const ColorBuffer picture = benchPicture();
    ColorBuffer color(picture.size());
    WorkImage work(picture.size());
    for (auto _ : state) {
        state.PauseTiming();
        color = picture;
        state.ResumeTiming();
        BlurImage blur = applyBloom(color, work, ClassicPicture);
        benchmark::DoNotOptimize(blur.data());
    }
}
BENCHMARK(BM_BloomLiteral)->Unit(benchmark::kMillisecond);

}  // namespace
