// Which sky pixels fillSkyDepths may fill. Its walk changes only the pixels
// it fills, and a fill only ever turns a sky pixel into surface; so a pixel
// may fill only if its block's surface taps, with its sky taps that the walk
// visits before it, reach the threshold. A pixel that cannot fill keeps its
// depth, and filling just the others in the walk's order gives the walk's
// bits.
//
// That bound is counted for every pixel from running sums. For the block of
// pixel (c, r), taps in columns before c count if surface or sky, taps in
// columns after c if surface, and taps in column c (more than one column of
// the block at the picture's left and right edges) if surface, or sky in a row
// before r. Per column x the counts over the block's rows slide down from row
// to row; per row, prefix sums of them over x give any run of columns at once.
#include "trace/fast/sky_depths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/trace.h"

namespace fastroute {
namespace {

// The running counts over the rows of the blocks of one row, per column.
struct Counts {
    std::vector<int> known;                       // surface or sky
    std::vector<int> surface;                     // surface
    std::vector<int> skyBefore;                   // sky in rows before the block's centre row
    std::vector<int> knownPrefix, surfacePrefix;  // over x, one longer
    std::vector<std::uint32_t> found;             // the pixels that may fill, as height * c + r
};

int isSurface(float d) { return d < SurfaceLimit ? 1 : 0; }
int isSky(float d) { return d > SurfaceLimit ? 1 : 0; }

// The sum of f(clampInt(t, 0, n - 1)) for t = lo .. hi (lo <= hi), f given by
// its prefix sums over [0, n).
int clampedRun(const std::vector<int>& prefix, const std::vector<int>& f, int n, int lo, int hi) {
    const int a = std::max(lo, 0), b = std::min(hi, n - 1);
    int sum =
        a <= b ? prefix[static_cast<std::size_t>(b + 1)] - prefix[static_cast<std::size_t>(a)] : 0;
    sum += std::max(0, std::min(hi, -1) - lo + 1) * f[0];
    sum += std::max(0, hi - std::max(lo, n) + 1) * f[static_cast<std::size_t>(n - 1)];
    return sum;
}

// The counts for row r, straight from the depths.
void countRow(const DepthBuffer& depth, PictureSize size, int reach, int r, Counts& counts) {
    const auto width = static_cast<std::size_t>(size.width);
    counts.known.assign(width, 0);
    counts.surface.assign(width, 0);
    counts.skyBefore.assign(width, 0);
    for (int j = -reach; j <= reach; ++j) {
        const int y = clampInt(r + j, 0, size.height - 1);
        const float* row = depth.data() + size.width * y;
        const bool before = y < r;
        for (std::size_t x = 0; x < width; ++x) {
            counts.surface[x] += isSurface(row[x]);
            counts.known[x] += isSurface(row[x]) + isSky(row[x]);
            if (before) counts.skyBefore[x] += isSky(row[x]);
        }
    }
}

// The counts from row r to row r + 1.
void slideRow(const DepthBuffer& depth, PictureSize size, int reach, int r, Counts& counts) {
    if (r == 0) {
        countRow(depth, size, reach, 1, counts);
        return;
    }
    const float* leaving = depth.data() + size.width * std::max(0, r - reach);
    const float* entering = depth.data() + size.width * std::min(size.height - 1, r + 1 + reach);
    const float* centre = depth.data() + size.width * r;
    for (std::size_t x = 0; x < static_cast<std::size_t>(size.width); ++x) {
        counts.surface[x] += isSurface(entering[x]) - isSurface(leaving[x]);
        counts.known[x] +=
            isSurface(entering[x]) + isSky(entering[x]) - isSurface(leaving[x]) - isSky(leaving[x]);
        counts.skyBefore[x] += isSky(centre[x]) - isSky(leaving[x]);
    }
}

// Adds the pixels of row r that may fill to counts.found.
void findInRow(const DepthBuffer& depth, PictureSize size, int reach, int r, Counts& counts) {
    const int width = size.width, side = 2 * reach + 1;
    counts.knownPrefix.resize(static_cast<std::size_t>(width) + 1);
    counts.surfacePrefix.resize(static_cast<std::size_t>(width) + 1);
    counts.knownPrefix[0] = counts.surfacePrefix[0] = 0;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        counts.knownPrefix[x + 1] = counts.knownPrefix[x] + counts.known[x];
        counts.surfacePrefix[x + 1] = counts.surfacePrefix[x] + counts.surface[x];
    }
    const float* row = depth.data() + width * r;
    for (int c = 0; c < width; ++c) {
        if (!isSky(row[c])) continue;
        // Taps in column c: one per row of the block, and at the picture's
        // left or right edge also the clamped ones beyond it.
        const int centreColumns = 1 + (c == 0 ? reach : 0) + (c == width - 1 ? reach : 0);
        const auto at = static_cast<std::size_t>(c);
        int bound = centreColumns * (counts.surface[at] + counts.skyBefore[at]);
        if (c > 0) bound += clampedRun(counts.knownPrefix, counts.known, width, c - reach, c - 1);
        if (c < width - 1)
            bound += clampedRun(counts.surfacePrefix, counts.surface, width, c + 1, c + reach);
        if (fillsSky(bound, side * side))
            counts.found.push_back(static_cast<std::uint32_t>(size.height * c + r));
    }
}

}  // namespace

void fillSkyDepthsFast(DepthBuffer& depth, PictureSize size, WorkerPool& pool) {
    const int reach = skyBlockReach(size);
    // Alone with the classic block, the search would only add its pass to the fills.
    if (pool.size() == 1 && reach == 1) {
        fillSkyDepths(depth, size);
        return;
    }
    // Parts of whole rows, each long enough that counting its first row
    // from scratch costs little beside sliding through the rest.
    const int rowsPerPart = std::max(8, 4 * (2 * reach + 1));
    const int parts = std::max(1, size.height / rowsPerPart);
    SlotScratch<Counts> counts(pool);
    parallelForSlots(pool, size.height, parts, [&](int slot, int first, int last) {
        Counts& own = counts[slot];
        countRow(depth, size, reach, first, own);
        for (int r = first; r < last; ++r) {
            if (r > first) slideRow(depth, size, reach, r - 1, own);
            findInRow(depth, size, reach, r, own);
        }
    });
    std::vector<std::uint32_t> fills;
    for (const auto& own : counts.items)
        if (own) fills.insert(fills.end(), own->found.begin(), own->found.end());
    // In the walk's order: column by column, row by row.
    std::sort(fills.begin(), fills.end());
    for (const std::uint32_t pixel : fills)
        fillSkyPixel(depth, size, static_cast<int>(pixel / static_cast<std::uint32_t>(size.height)),
                     static_cast<int>(pixel % static_cast<std::uint32_t>(size.height)));
}

}  // namespace fastroute
