// Bloom: brighten, blur with a wide separable window, add half back, lower by 70.
//
// Both passes run row by row. Each target row is an accumulator that the taps
// add shifted source rows into, up to four taps per sweep, so neighbouring
// pixels are summed side by side while every pixel still adds its own taps in
// order.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/wide_kernels.h"
#include "post/bloom.h"
#include "post/fast/bloom.h"

namespace fastroute {

namespace {

// Rows per part: many more parts than threads, claimed one after another, so
// that a thread the system runs late holds up few rows.
constexpr int RowsPerPart = 4;
constexpr int TapsPerSweep = 4;

// The taps o = -before .. +after in order, and their weight sum accumulated
// in tap order, as each pixel's sums are.
struct Window {
    int before = 0;
    int taps = 0;
    std::vector<float> weights;
    float total = 0.0f;
};

Window makeWindow(PictureSize size) {
    const BloomWindow shape = bloomWindow(size);
    Window window;
    window.before = shape.before;
    window.taps = shape.before + shape.after + 1;
    window.weights.resize(static_cast<std::size_t>(window.taps));
    const auto divisor = static_cast<float>(shape.before);
    for (int t = 0; t < window.taps; ++t) {
        const float w = 1.0f / (1.0f + std::abs(static_cast<float>(t - shape.before) / divisor));
        window.weights[static_cast<std::size_t>(t)] = w;
        window.total += w;
    }
    return window;
}

// Adds N consecutive taps (1 to 4: a, b, c, d, the unused ones ignored) to a
// row of sums, or with First starts the sums with them, from 0 rather than
// leaving it out (0 + -0 is +0). Kept out of line on purpose: inlined into
// the loop over the taps, GCC at -O3 may interchange or jam the two loops,
// and the result no longer vectorises.
template <int N, bool First>
WIDE_LOOP void addTaps(float* sum, const float* w, const float* a, const float* b, const float* c,
                       const float* d, int floats) {
    for (int f = 0; f < floats; ++f) {
        float s = First ? 0.0f : sum[f];
        s = s + w[0] * a[f];
        if constexpr (N > 1) s = s + w[1] * b[f];
        if constexpr (N > 2) s = s + w[2] * c[f];
        if constexpr (N > 3) s = s + w[3] * d[f];
        sum[f] = s;
    }
}

using Sweep = void (*)(float*, const float*, const float*, const float*, const float*, const float*,
                       int);
template <int N, bool First>
void sweep(float* sum, const float* w, const float* a, const float* b, const float* c,
           const float* d, int floats) {
    wideLoop<addTaps<N, First>>(sum, w, a, b, c, d, floats);
}
// By [first sweep][taps - 1].
constexpr Sweep Sweeps[2][TapsPerSweep] = {
    {sweep<1, false>, sweep<2, false>, sweep<3, false>, sweep<4, false>},
    {sweep<1, true>, sweep<2, true>, sweep<3, true>, sweep<4, true>}};

// The blurred row of `floats` floats into target, from the source row of each tap.
void blurRow(float* target, const Window& window, const std::vector<const float*>& sources,
             int floats) {
    for (int t = 0; t < window.taps; t += TapsPerSweep) {
        const int n = std::min(TapsPerSweep, window.taps - t);
        const float* const* s = &sources[static_cast<std::size_t>(t)];
        Sweeps[t == 0 ? 1 : 0][n - 1](target, &window.weights[static_cast<std::size_t>(t)], s[0],
                                      s[std::min(1, n - 1)], s[std::min(2, n - 1)],
                                      s[std::min(3, n - 1)], floats);
    }
    for (int f = 0; f < floats; ++f) target[f] = target[f] / window.total;
}

// What a thread works in: a brightened row whose ends repeat the border
// pixels, and each tap's source row.
struct Scratch {
    std::vector<float> padded;
    std::vector<const float*> sources;
};

// Brightening and row pass for rows [first, last). The row pass of row y reads
// only the brightened row y, so it is brightened straight into the padded
// row; the column pass overwrites all of work.
void blurRows(const ColorBuffer& color, BlurImage& blur, const Window& window, PictureSize size,
              Scratch& scratch, int first, int last) {
    const int rowFloats = 3 * size.width;
    const int paddedPixels = size.width + window.taps - 1;
    scratch.padded.resize(3 * static_cast<std::size_t>(paddedPixels));
    scratch.sources.resize(static_cast<std::size_t>(window.taps));
    float* const padded = scratch.padded.data();
    for (int t = 0; t < window.taps; ++t)
        scratch.sources[static_cast<std::size_t>(t)] = padded + 3 * t;
    for (int y = first; y < last; ++y) {
        const float* source = color.data() + rowFloats * y;
        for (int p = 0; p < paddedPixels; ++p) {
            const int x = clampInt(p - window.before, 0, size.width - 1);
            for (int k = 0; k < 3; ++k)
                padded[3 * p + k] = (source[3 * x + k] - 0.5f) * 1.4f + 0.5f;
        }
        blurRow(blur.data() + rowFloats * y, window, scratch.sources, rowFloats);
    }
}

// Column pass and add-back for rows [first, last), once the whole blur is done.
void blurColumnsAndAdd(ColorBuffer& color, WorkImage& work, const BlurImage& blur,
                       const Window& window, PictureSize size, Scratch& scratch, int first,
                       int last) {
    const int rowFloats = 3 * size.width;
    scratch.sources.resize(static_cast<std::size_t>(window.taps));
    for (int y = first; y < last; ++y) {
        for (int t = 0; t < window.taps; ++t)
            scratch.sources[static_cast<std::size_t>(t)] =
                blur.data() + rowFloats * clampInt(y + t - window.before, 0, size.height - 1);
        float* blurred = work.data() + rowFloats * y;
        blurRow(blurred, window, scratch.sources, rowFloats);
        float* picture = color.data() + rowFloats * y;
        for (int f = 0; f < rowFloats; ++f) picture[f] = (picture[f] + 0.5f * blurred[f]) - 70.0f;
    }
}

}  // namespace

BlurImage applyBloomFast(ColorBuffer& color, WorkImage& work, PictureSize size, WorkerPool& pool) {
    const Window window = makeWindow(size);
    BlurImage blur(3 * static_cast<std::size_t>(pixelCount(size)));
    SlotScratch<Scratch> scratch(pool);
    // A row of the column pass reads the blurred rows from before above to
    // after below, and writes only its own row of color, which only its own
    // row's part of the row pass reads.
    const int reach = std::max(window.before, window.taps - window.before - 1);
    parallelForTwoPasses(
        pool, size.height, std::max(1, size.height / RowsPerPart), reach,
        [&](int slot, int first, int last) {
            blurRows(color, blur, window, size, scratch[slot], first, last);
        },
        [&](int slot, int first, int last) {
            blurColumnsAndAdd(color, work, blur, window, size, scratch[slot], first, last);
        });
    return blur;
}

}  // namespace fastroute
