// Bloom: brighten, blur with a wide separable window, add half back, lower by 70.
//
// Both passes run row by row. Each target row is an accumulator that the taps
// add shifted source rows into, four taps per sweep, so neighbouring pixels
// are summed side by side while every pixel still adds its own taps in order.
#include <array>
#include <cmath>

#include "common/wide_kernels.h"
#include "post/post.h"

namespace {

// Rows per part: many more parts than threads, claimed one after another, so
// that a thread the system runs late holds up few rows.
constexpr int RowsPerPart = 4;
constexpr int Parts = ImageHeight / RowsPerPart;

constexpr int Before = 12;  // taps o = -12 .. +11
constexpr int Taps = 24;
constexpr int TapsPerSweep = 4;
static_assert(Taps % TapsPerSweep == 0);
constexpr int RowFloats = 3 * ImageWidth;
constexpr int PaddedFloats = 3 * (ImageWidth + Taps - 1);

struct Window {
    std::array<float, Taps> weights{};
    float total = 0.0f;  // accumulated in tap order, as each pixel's sums are
};

Window makeWindow() {
    Window window;
    for (int t = 0; t < Taps; ++t) {
        window.weights[t] = 1.0f / (1.0f + std::abs(static_cast<float>(t - Before) / 12.0f));
        window.total += window.weights[t];
    }
    return window;
}

// Adds four consecutive taps to a row of sums. Kept out of line on purpose:
// inlined into the loop over the taps, GCC at -O3 may interchange or jam the
// two loops, and the result no longer vectorises.
WIDE_LOOP void addFourTaps(float* sum, const float* w, const float* a, const float* b,
                           const float* c, const float* d) {
    for (int f = 0; f < RowFloats; ++f)
        sum[f] = (((sum[f] + w[0] * a[f]) + w[1] * b[f]) + w[2] * c[f]) + w[3] * d[f];
}

// The first four taps, added to sums that start at 0 (not left out: 0 + -0
// is +0).
WIDE_LOOP void firstFourTaps(float* sum, const float* w, const float* a, const float* b,
                             const float* c, const float* d) {
    for (int f = 0; f < RowFloats; ++f)
        sum[f] = (((0.0f + w[0] * a[f]) + w[1] * b[f]) + w[2] * c[f]) + w[3] * d[f];
}

// The blurred row into target, from the source row of each tap.
void blurRow(float* target, const Window& window, const std::array<const float*, Taps>& sources) {
    wideLoop<firstFourTaps>(target, &window.weights[0], sources[0], sources[1], sources[2],
                            sources[3]);
    for (int t = TapsPerSweep; t < Taps; t += TapsPerSweep)
        wideLoop<addFourTaps>(target, &window.weights[t], sources[t], sources[t + 1],
                              sources[t + 2], sources[t + 3]);
    for (int f = 0; f < RowFloats; ++f) target[f] = target[f] / window.total;
}

// Brightening and row pass for rows [first, last). The row pass of row y reads
// only the brightened row y, so it is brightened straight into a padded row
// whose ends repeat the border pixels; the column pass overwrites all of work.
using PaddedRow = std::array<float, PaddedFloats>;

void blurRows(const ColorBuffer& color, BlurImage& blur, const Window& window, PaddedRow& padded,
              int first, int last) {
    std::array<const float*, Taps> sources;
    for (int t = 0; t < Taps; ++t) sources[t] = padded.data() + 3 * t;
    for (int y = first; y < last; ++y) {
        const float* source = color.data() + RowFloats * y;
        for (int p = 0; p < ImageWidth + Taps - 1; ++p) {
            const int x = clampInt(p - Before, 0, ImageWidth - 1);
            for (int k = 0; k < 3; ++k)
                padded[3 * p + k] = (source[3 * x + k] - 0.5f) * 1.4f + 0.5f;
        }
        blurRow(blur.data() + RowFloats * y, window, sources);
    }
}

// Column pass and add-back for rows [first, last), once the whole blur is done.
void blurColumnsAndAdd(ColorBuffer& color, WorkImage& work, const BlurImage& blur,
                       const Window& window, int first, int last) {
    std::array<const float*, Taps> sources;
    for (int y = first; y < last; ++y) {
        for (int t = 0; t < Taps; ++t)
            sources[t] = blur.data() + RowFloats * clampInt(y + t - Before, 0, ImageHeight - 1);
        float* blurred = work.data() + RowFloats * y;
        blurRow(blurred, window, sources);
        float* picture = color.data() + RowFloats * y;
        for (int f = 0; f < RowFloats; ++f) picture[f] = (picture[f] + 0.5f * blurred[f]) - 70.0f;
    }
}

}  // namespace

BlurImage applyBloom(ColorBuffer& color, WorkImage& work, WorkerPool& pool) {
    const Window window = makeWindow();
    BlurImage blur(color.size());
    SlotScratch<PaddedRow> padded(pool);
    // A row of the column pass reads the blurred rows from Before above to
    // Taps - Before - 1 below, and writes only its own row of color, which
    // only its own row's part of the row pass reads.
    parallelForTwoPasses(
        pool, ImageHeight, Parts, Before,
        [&](int slot, int first, int last) {
            blurRows(color, blur, window, padded[slot], first, last);
        },
        [&](int, int first, int last) {
            blurColumnsAndAdd(color, work, blur, window, first, last);
        });
    return blur;
}
