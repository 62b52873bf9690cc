// Depth of field: a separable blur whose tap weights follow the depth of the
// pixel each tap reads.
//
// Both passes run row by row with the taps in the outer loop and the pixels of
// the row in the inner one, so neighbouring pixels are summed side by side
// while each pixel still adds its own taps in order. The tap loops have no
// branches (which would keep the compiler from vectorising them): a near
// pixel is read with a finite dummy weight but adds exactly +0 instead of
// being skipped, which leaves every sum as it was.
#include <array>
#include <cmath>
#include <memory>

#include "common/wide_kernels.h"
#include "post/post.h"

namespace {

// Rows per part: many more parts than threads, claimed one after another, so
// that a thread the system runs late holds up few rows.
constexpr int RowsPerPart = 4;
constexpr int Parts = ImageHeight / RowsPerPart;

constexpr int Reach = 15;  // taps o = -15 .. +15 in both passes
constexpr int PaddedWidth = ImageWidth + 2 * Reach;

bool isFar(float depth) { return depth > FocusDepth; }

// What a tap's offset is divided by: the pixel's radius when it lies beyond
// the focus, 1 for a near pixel (whose weight then only ever multiplies 0).
float tapDivisor(float depth) {
    return isFar(depth) ? clampFloat(remap(FocusDepth, 500.0f, 0.0f, 2.5f, depth), 0.0f, 4.0f)
                        : 1.0f;
}

inline float tapWeight(float offset, float divisor) {
    return 1.0f / (1.0f + std::abs(offset / divisor));
}

// The four row-sum planes and the divisors, indexed like the DepthBuffer, in
// one block. Left uninitialised: the row pass writes every element, in
// parallel, so the pages are first touched by the threads that fill them.
struct RowSums {
    std::unique_ptr<float[]> block =
        std::make_unique_for_overwrite<float[]>(5 * std::size_t{PixelCount});
    float* red = block.get();
    float* green = red + PixelCount;
    float* blue = green + PixelCount;
    float* weight = blue + PixelCount;
    float* divisor = weight + PixelCount;
};

// One row of sums being accumulated. The rows a worker uses are made once on
// the heap, not the stack: when a thread ends, the C library releases the
// stack pages it used, which costs a TLB shootdown on every core.
struct SumRow {
    std::array<float, ImageWidth> red, green, blue, weight;
    void clear() {
        red.fill(0.0f);
        green.fill(0.0f);
        blue.fill(0.0f);
        weight.fill(0.0f);
    }
};

// Row y with Reach clamped pixels repeated at each end. A near pixel has
// colour 0 and counts 0 times towards the weight sum. weights[k] holds each
// pixel's weight at offset k: the weight at -k is the same float (the
// quotient's sign goes before the absolute value is taken), so each is
// computed once for both sides.
struct PaddedRow {
    std::array<float, PaddedWidth> divisor, count, red, green, blue;
    std::array<std::array<float, PaddedWidth>, Reach + 1> weights;
};

// Adds the tap at this offset to every pixel of a row of sums, reading the
// tap's pixel of each from the five rows given (count: how often its weight
// goes into the weight sum). Kept out of line on purpose: inlined into the
// loop over the taps, GCC at -O3 interchanges or jams the two loops, and the
// result no longer vectorises.
WIDE_LOOP void addTap(SumRow& sum, float offset, const float* divisor, const float* red,
                      const float* green, const float* blue, const float* count) {
    for (int x = 0; x < ImageWidth; ++x) {
        const float w = tapWeight(offset, divisor[x]);
        sum.red[x] += w * red[x];
        sum.green[x] += w * green[x];
        sum.blue[x] += w * blue[x];
        sum.weight[x] += w * count[x];
    }
}

// addTap with the weights given.
WIDE_LOOP void addWeightedTap(SumRow& sum, const float* weight, const float* red,
                              const float* green, const float* blue, const float* count) {
    for (int x = 0; x < ImageWidth; ++x) {
        const float w = weight[x];
        sum.red[x] += w * red[x];
        sum.green[x] += w * green[x];
        sum.blue[x] += w * blue[x];
        sum.weight[x] += w * count[x];
    }
}

// Each padded pixel's weight at one offset.
WIDE_LOOP void weighRow(float* weight, float offset, const float* divisor) {
    for (int p = 0; p < PaddedWidth; ++p) weight[p] = tapWeight(offset, divisor[p]);
}

// What a thread works in.
struct Scratch {
    PaddedRow pad;
    SumRow sum;
};

// Row pass for rows [first, last); also fills those rows of divisor. Both
// passes are kept out of line: inlined together into the body of the one
// piece of work, GCC made them 1.6 million instructions slower.
[[gnu::noinline]] void sumRows(const ColorBuffer& in, const DepthBuffer& depth, RowSums& sums,
                               Scratch& scratch, int first, int last) {
    float* const divisor = sums.divisor;
    PaddedRow* const pad = &scratch.pad;
    SumRow* const sum = &scratch.sum;
    for (int y = first; y < last; ++y) {
        const int row = ImageWidth * y;
        for (int x = 0; x < ImageWidth; ++x) divisor[row + x] = tapDivisor(depth[row + x]);
        for (int p = 0; p < PaddedWidth; ++p) {
            const int i = row + clampInt(p - Reach, 0, ImageWidth - 1);
            const bool far = isFar(depth[i]);
            pad->divisor[p] = divisor[i];
            pad->count[p] = far ? 1.0f : 0.0f;
            pad->red[p] = far ? in[3 * i] : 0.0f;
            pad->green[p] = far ? in[3 * i + 1] : 0.0f;
            pad->blue[p] = far ? in[3 * i + 2] : 0.0f;
        }
        for (int k = 0; k <= Reach; ++k)
            wideLoop<weighRow>(pad->weights[k].data(), static_cast<float>(k), pad->divisor.data());
        sum->clear();
        for (int o = -Reach; o <= Reach; ++o) {
            const int shift = Reach + o;
            wideLoop<addWeightedTap>(*sum, pad->weights[o < 0 ? -o : o].data() + shift,
                                     pad->red.data() + shift, pad->green.data() + shift,
                                     pad->blue.data() + shift, pad->count.data() + shift);
        }
        // A near pixel's sums stay 0, so that the column pass adds +0 for it.
        for (int x = 0; x < ImageWidth; ++x) {
            const bool far = isFar(depth[row + x]);
            sums.red[row + x] = far ? sum->red[x] : 0.0f;
            sums.green[row + x] = far ? sum->green[x] : 0.0f;
            sums.blue[row + x] = far ? sum->blue[x] : 0.0f;
            sums.weight[row + x] = far ? sum->weight[x] : 0.0f;
        }
    }
}

// Column pass for rows [first, last) of the result.
[[gnu::noinline]] void sumColumns(const ColorBuffer& in, const DepthBuffer& depth,
                                  const RowSums& sums, Scratch& scratch, WorkImage& out, int first,
                                  int last) {
    const float* const divisor = sums.divisor;
    SumRow* const sum = &scratch.sum;
    for (int y = first; y < last; ++y) {
        sum->clear();
        for (int o = -Reach; o <= Reach; ++o) {
            const int row = ImageWidth * clampInt(y + o, 0, ImageHeight - 1);
            wideLoop<addTap>(*sum, static_cast<float>(o), divisor + row, sums.red + row,
                             sums.green + row, sums.blue + row, sums.weight + row);
        }
        const int row = ImageWidth * y;
        for (int x = 0; x < ImageWidth; ++x) {
            const int i = 3 * (row + x);
            if (isFar(depth[row + x])) {
                out[i] = sum->red[x] / sum->weight[x];
                out[i + 1] = sum->green[x] / sum->weight[x];
                out[i + 2] = sum->blue[x] / sum->weight[x];
            } else {
                out[i] = in[i];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i + 2];
            }
        }
    }
}

}  // namespace

void applyDepthOfField(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                       WorkerPool& pool) {
    RowSums sums;
    SlotScratch<Scratch> scratch(pool);
    // A row of the column pass reads the row sums Reach rows either side.
    parallelForTwoPasses(
        pool, ImageHeight, Parts, Reach,
        [&](int slot, int first, int last) {
            sumRows(in, depth, sums, scratch[slot], first, last);
        },
        [&](int slot, int first, int last) {
            sumColumns(in, depth, sums, scratch[slot], out, first, last);
        });
}
