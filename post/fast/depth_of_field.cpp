// Depth of field: a separable blur whose tap weights follow the depth of the
// pixel each tap reads.
//
// Both passes run row by row with the taps in the outer loop and the pixels of
// the row in the inner one, so neighbouring pixels are summed side by side
// while each pixel still adds its own taps in order. The tap loops have no
// branches (which would keep the compiler from vectorising them): a near
// pixel is read with a finite dummy weight but adds exactly +0 instead of
// being skipped, which leaves every sum as it was.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>

#include "common/wide_kernels.h"
#include "post/depth_of_field.h"
#include "post/fast/depth_of_field.h"

namespace fastroute {

namespace {

// Rows per part: many more parts than threads, claimed one after another, so
// that a thread the system runs late holds up few rows.
constexpr int RowsPerPart = 4;
// Pixels of a row summed at a time: wider rows are cut into chunks of equal
// width, so that a thread's sums and the row pass's table of weights stay in
// its cache at any picture size (a classic row is one chunk).
constexpr int ChunkPixels = 1024;

bool isFar(float depth) { return depth > FocusDepth; }

// What a tap's offset is divided by: the pixel's radius when it lies beyond
// the focus, 1 for a near pixel (whose weight then only ever multiplies 0).
float tapDivisor(float depth, const DepthOfFieldWindow& window) {
    return isFar(depth) ? clampFloat(remap(FocusDepth, 500.0f, 0.0f, window.radiusAt500, depth),
                                     0.0f, window.radiusCap)
                        : 1.0f;
}

inline float tapWeight(float offset, float divisor) {
    return 1.0f / (1.0f + std::abs(offset / divisor));
}

// The four row-sum planes and the divisors, indexed like the DepthBuffer, in
// one block. Left uninitialised: the row pass writes every element, in
// parallel, so the pages are first touched by the threads that fill them.
struct RowSums {
    explicit RowSums(std::size_t pixels)
        : block(std::make_unique_for_overwrite<float[]>(5 * pixels)),
          red(block.get()),
          green(red + pixels),
          blue(green + pixels),
          weight(blue + pixels),
          divisor(weight + pixels) {}
    std::unique_ptr<float[]> block;
    float* red;
    float* green;
    float* blue;
    float* weight;
    float* divisor;
};

// The sums of one chunk being accumulated: fixed arrays of one record, which
// the compiler knows apart when it vectorises the tap loops.
struct SumRow {
    std::array<float, ChunkPixels> red, green, blue, weight;
    template <class Pixels>
    void clear(Pixels pixels) {
        std::fill_n(red.begin(), static_cast<int>(pixels), 0.0f);
        std::fill_n(green.begin(), static_cast<int>(pixels), 0.0f);
        std::fill_n(blue.begin(), static_cast<int>(pixels), 0.0f);
        std::fill_n(weight.begin(), static_cast<int>(pixels), 0.0f);
    }
};

// A chunk of row y with reach clamped pixels more at each end, each array
// `length` floats. A near pixel has colour 0 and counts 0 times towards the
// weight sum. weights holds reach + 1 rows: row k each pixel's weight at
// offset k, which is the same float as at -k (the quotient's sign goes before
// the absolute value is taken), so each is computed once for both sides.
struct PaddedChunk {
    std::unique_ptr<float[]> block;
    int length = 0, rows = 0;
    float *divisor = nullptr, *count = nullptr, *red = nullptr, *green = nullptr, *blue = nullptr,
          *weights = nullptr;

    void prepare(int newLength, int reach) {
        if (newLength <= length && reach + 1 <= rows) return;
        length = std::max(length, newLength);
        rows = std::max(rows, reach + 1);
        const auto n = static_cast<std::size_t>(length);
        block = std::make_unique_for_overwrite<float[]>((5 + static_cast<std::size_t>(rows)) * n);
        divisor = block.get();
        count = divisor + n;
        red = count + n;
        green = red + n;
        blue = green + n;
        weights = blue + n;
    }
};

// Adds the tap at this offset to the first `pixels` sums, reading the tap's
// pixel of each from the five rows given (count: how often its weight goes
// into the weight sum). Kept out of line on purpose: inlined into the loop
// over the taps, GCC at -O3 interchanges or jams the two loops, and the
// result no longer vectorises.
template <class Pixels>
WIDE_LOOP void addTap(SumRow& sum, float offset, const float* divisor, const float* red,
                      const float* green, const float* blue, const float* count, Pixels pixels) {
    for (int x = 0; x < pixels; ++x) {
        const float w = tapWeight(offset, divisor[x]);
        sum.red[x] += w * red[x];
        sum.green[x] += w * green[x];
        sum.blue[x] += w * blue[x];
        sum.weight[x] += w * count[x];
    }
}

// addTap with the weights given.
template <class Pixels>
WIDE_LOOP void addWeightedTap(SumRow& sum, const float* weight, const float* red,
                              const float* green, const float* blue, const float* count,
                              Pixels pixels) {
    for (int x = 0; x < pixels; ++x) {
        const float w = weight[x];
        sum.red[x] += w * red[x];
        sum.green[x] += w * green[x];
        sum.blue[x] += w * blue[x];
        sum.weight[x] += w * count[x];
    }
}

// Each padded pixel's weight at one offset.
WIDE_LOOP void weighRow(float* weight, float offset, const float* divisor, int length) {
    for (int p = 0; p < length; ++p) weight[p] = tapWeight(offset, divisor[p]);
}

// What a thread works in.
struct Scratch {
    PaddedChunk pad;
    SumRow sum;
};

// The rows the passes work on: of any width and window, or the classic
// picture's, whose numbers are known when compiling so that the loops over a
// row and its taps run as they did when every picture was classic (a classic
// row is one chunk).
struct AnyRows {
    using Pixels = int;
    int width;
    DepthOfFieldWindow window;
};
struct ClassicRows {
    using Pixels = std::integral_constant<int, ImageWidth>;
    static constexpr int width = ImageWidth;
    static constexpr DepthOfFieldWindow window{15, 2.5f, 4.0f};
};

// Pixels as a pass counts them: any number, or the classic row's.
template <class Pixels>
Pixels pixelsOf(int pixels) {
    if constexpr (std::is_same_v<Pixels, int>)
        return pixels;
    else
        return Pixels{};
}

// The chunks of a row: chunk i of count covers [begin(i), begin(i + 1)).
struct Chunks {
    int width, count;
    explicit Chunks(int w) : width(w), count((w + ChunkPixels - 1) / ChunkPixels) {}
    int begin(int i) const { return partBegin(width, count, i); }
    int widest() const { return (width + count - 1) / count; }
};

// Row pass for rows [first, last); also fills those rows of divisor. Both
// passes are kept out of line: inlined together into the body of the one
// piece of work, GCC made them 1.6 million instructions slower.
template <class Rows>
[[gnu::noinline]] void sumRows(const ColorBuffer& in, const DepthBuffer& depth, RowSums& sums,
                               const Rows& rows, Scratch& scratch, int first, int last) {
    using Pixels = typename Rows::Pixels;
    const DepthOfFieldWindow& window = rows.window;
    const int width = rows.width, reach = window.reach;
    const Chunks chunks(width);
    float* const divisor = sums.divisor;
    PaddedChunk* const pad = &scratch.pad;
    SumRow* const sum = &scratch.sum;
    pad->prepare(chunks.widest() + 2 * reach, reach);
    for (int y = first; y < last; ++y) {
        const int row = width * y;
        for (int x = 0; x < width; ++x) divisor[row + x] = tapDivisor(depth[row + x], window);
        for (int c = 0; c < chunks.count; ++c) {
            const int begin = chunks.begin(c);
            const Pixels pixels = pixelsOf<Pixels>(chunks.begin(c + 1) - begin);
            const int length = pixels + 2 * reach;
            for (int p = 0; p < length; ++p) {
                const int i = row + clampInt(begin + p - reach, 0, width - 1);
                const bool far = isFar(depth[i]);
                pad->divisor[p] = divisor[i];
                pad->count[p] = far ? 1.0f : 0.0f;
                pad->red[p] = far ? in[3 * i] : 0.0f;
                pad->green[p] = far ? in[3 * i + 1] : 0.0f;
                pad->blue[p] = far ? in[3 * i + 2] : 0.0f;
            }
            for (int k = 0; k <= reach; ++k)
                wideLoop<weighRow>(pad->weights + k * length, static_cast<float>(k), pad->divisor,
                                   length);
            sum->clear(pixels);
            for (int o = -reach; o <= reach; ++o) {
                const int shift = reach + o;
                wideLoop<addWeightedTap<Pixels>>(
                    *sum, pad->weights + (o < 0 ? -o : o) * length + shift, pad->red + shift,
                    pad->green + shift, pad->blue + shift, pad->count + shift, pixels);
            }
            // A near pixel's sums stay 0, so that the column pass adds +0 for it.
            for (int x = 0; x < pixels; ++x) {
                const int i = row + begin + x;
                const bool far = isFar(depth[i]);
                sums.red[i] = far ? sum->red[x] : 0.0f;
                sums.green[i] = far ? sum->green[x] : 0.0f;
                sums.blue[i] = far ? sum->blue[x] : 0.0f;
                sums.weight[i] = far ? sum->weight[x] : 0.0f;
            }
        }
    }
}

// Column pass for rows [first, last) of the result.
template <class Rows>
[[gnu::noinline]] void sumColumns(const ColorBuffer& in, const DepthBuffer& depth,
                                  const RowSums& sums, const Rows& rows, PictureSize size,
                                  Scratch& scratch, WorkImage& out, int first, int last) {
    using Pixels = typename Rows::Pixels;
    const int width = rows.width, reach = rows.window.reach;
    const Chunks chunks(width);
    const float* const divisor = sums.divisor;
    SumRow* const sum = &scratch.sum;
    for (int y = first; y < last; ++y) {
        for (int c = 0; c < chunks.count; ++c) {
            const int begin = chunks.begin(c);
            const Pixels pixels = pixelsOf<Pixels>(chunks.begin(c + 1) - begin);
            sum->clear(pixels);
            for (int o = -reach; o <= reach; ++o) {
                const int row = width * clampInt(y + o, 0, size.height - 1) + begin;
                wideLoop<addTap<Pixels>>(*sum, static_cast<float>(o), divisor + row, sums.red + row,
                                         sums.green + row, sums.blue + row, sums.weight + row,
                                         pixels);
            }
            const int row = width * y + begin;
            for (int x = 0; x < pixels; ++x) {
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
}

template <class Rows>
void depthOfFieldOf(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                    PictureSize size, const Rows& rows, WorkerPool& pool) {
    RowSums sums(static_cast<std::size_t>(pixelCount(size)));
    SlotScratch<Scratch> scratch(pool);
    // A row of the column pass reads the row sums reach rows either side.
    parallelForTwoPasses(
        pool, size.height, std::max(1, size.height / RowsPerPart), rows.window.reach,
        [&](int slot, int first, int last) {
            sumRows(in, depth, sums, rows, scratch[slot], first, last);
        },
        [&](int slot, int first, int last) {
            sumColumns(in, depth, sums, rows, size, scratch[slot], out, first, last);
        });
}

bool sameWindow(const DepthOfFieldWindow& a, const DepthOfFieldWindow& b) {
    return a.reach == b.reach && a.radiusAt500 == b.radiusAt500 && a.radiusCap == b.radiusCap;
}

}  // namespace

void applyDepthOfFieldFast(const ColorBuffer& in, const DepthBuffer& depth, WorkImage& out,
                           PictureSize size, WorkerPool& pool) {
    const AnyRows rows{size.width, depthOfFieldWindow(size)};
    if (rows.width == ClassicRows::width && sameWindow(rows.window, ClassicRows::window))
        depthOfFieldOf(in, depth, out, size, ClassicRows{}, pool);
    else
        depthOfFieldOf(in, depth, out, size, rows, pool);
}

}  // namespace fastroute
