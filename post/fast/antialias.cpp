// 3 x 3 weighted average of every pixel.
//
// Each output row is computed as one run of floats: the interior pixels share
// one loop over all their channels (so the compiler can vectorise across
// pixels), the two border pixels read their own column again for the taps
// beyond the picture.
#include <algorithm>

#include "common/wide_kernels.h"
#include "post/fast/antialias.h"

namespace fastroute {

namespace {

// Rows per part: many more parts than threads, claimed one after another, so
// that a thread the system runs late holds up few rows.
constexpr int RowsPerPart = 4;

constexpr float Centre = 5.656854f;
constexpr float Edge = 1.2649111f;
constexpr float Corner = 0.4714045f;

// The weight sum, accumulated in tap order like every pixel's colour sums.
float weightSum() {
    float sum = 0.0f;
    for (const float w : {Corner, Edge, Corner, Edge, Centre, Edge, Corner, Edge, Corner}) sum += w;
    return sum;
}

// One float of the result. prev, row and next are the rows y - 1, y and y + 1
// (clamped); left, centre and right the float offsets of columns x - 1, x and
// x + 1 (clamped). Taps in order: column outer, row inner.
inline float filtered(const float* prev, const float* row, const float* next, int left, int centre,
                      int right, float total) {
    float sum = 0.0f;
    sum += Corner * prev[left];
    sum += Edge * row[left];
    sum += Corner * next[left];
    sum += Edge * prev[centre];
    sum += Centre * row[centre];
    sum += Edge * next[centre];
    sum += Corner * prev[right];
    sum += Edge * row[right];
    sum += Corner * next[right];
    return sum / total;
}

// The floats of a row between the two border pixels (rowFloats of them in all).
WIDE_LOOP void filterInterior(const float* prev, const float* row, const float* next, float* target,
                              int rowFloats, float total) {
    for (int f = 3; f < rowFloats - 3; ++f)
        target[f] = filtered(prev, row, next, f - 3, f, f + 3, total);
}

// Rows [first, last) of the result.
void filterRows(const ColorBuffer& in, WorkImage& out, PictureSize size, int first, int last) {
    const float total = weightSum();
    const int rowFloats = 3 * size.width;
    for (int y = first; y < last; ++y) {
        const float* prev = in.data() + rowFloats * clampInt(y - 1, 0, size.height - 1);
        const float* row = in.data() + rowFloats * y;
        const float* next = in.data() + rowFloats * clampInt(y + 1, 0, size.height - 1);
        float* target = out.data() + rowFloats * y;
        // The border pixels (one and the same in a picture one pixel wide).
        for (int k = 0; k < 3; ++k) {
            target[k] = filtered(prev, row, next, k, k, std::min(k + 3, rowFloats - 3 + k), total);
            const int f = rowFloats - 3 + k;
            target[f] = filtered(prev, row, next, std::max(f - 3, k), f, f, total);
        }
        wideLoop<filterInterior>(prev, row, next, target, rowFloats, total);
    }
}

}  // namespace

void applyAntialiasingFast(const ColorBuffer& in, WorkImage& out, PictureSize size,
                           WorkerPool& pool) {
    parallelForSlots(pool, size.height, std::max(1, size.height / RowsPerPart),
                     [&](int, int first, int last) { filterRows(in, out, size, first, last); });
}

}  // namespace fastroute
