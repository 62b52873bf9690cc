// Which sky pixels fillSkyDepths fills, found without visiting every tap of
// every block. Its walk changes only the pixels it fills, and only a fill
// turns a sky pixel into surface; so a pixel may fill only if its block's
// surface taps, with the sky taps that the walk visits before it, reach the
// threshold. A pixel that cannot fill keeps its depth, and filling just the
// others in the walk's order gives the walk's bits.
//
// That bound is counted for every pixel from running sums. For the block of
// pixel (c, r), taps in columns before c count if surface or sky, taps in
// columns after c if surface, and taps in column c (more than one column of
// the block at the picture's left and right edges) if surface, or sky in a row
// before r. Per column x the counts over the block's rows slide down from row
// to row; per row, prefix sums of them over x give any run of columns at once.
//
// In the walk's order a pixel that may fill then has, at its turn, its
// block's surface taps plus the pixels filled before it in its block whose
// mean came out surface: those are counted from a window of the fills so
// far, and only a pixel that reaches the threshold has its block summed.
#include "trace/fast/sky_depths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/trace.h"

namespace fastroute {
namespace {

int isSurface(float d) { return d < SurfaceLimit ? 1 : 0; }
int isSky(float d) { return d > SurfaceLimit ? 1 : 0; }

// Columns [first, last) searched together, and the columns [base, base + span)
// that their blocks reach.
struct Strip {
    int first, last, base, span;
};

Strip stripOf(PictureSize size, int reach, int first, int last) {
    const int base = std::max(0, first - reach);
    return {first, last, base, std::min(size.width, last + reach) - base};
}

// Per column of a strip's span, running counts over the rows of the blocks of
// one row, and their prefix sums over the span (one longer).
struct Counts {
    std::vector<int> known;      // surface or sky
    std::vector<int> surface;    // surface
    std::vector<int> skyBefore;  // sky in rows before the blocks' centre row
    std::vector<int> knownPrefix, surfacePrefix;
};

// A pixel that may fill: (height * c + r) << 32 | its block's surface taps.
using Candidate = std::uint64_t;

// The sum of f(clampInt(t, 0, width - 1)) for t = lo .. hi, f given from the
// strip's base on, with its prefix sums.
int clampedRun(const std::vector<int>& prefix, const std::vector<int>& f, const Strip& strip,
               int width, int lo, int hi) {
    const int a = std::max(lo, 0), b = std::min(hi, width - 1);
    int sum = 0;
    if (a <= b)
        sum += prefix[static_cast<std::size_t>(b + 1 - strip.base)] -
               prefix[static_cast<std::size_t>(a - strip.base)];
    const int below = std::max(0, std::min(hi, -1) - lo + 1);
    const int beyond = std::max(0, hi - std::max(lo, width) + 1);
    if (below > 0) sum += below * f[0];  // the strip's base is then 0
    if (beyond > 0) sum += beyond * f[static_cast<std::size_t>(width - 1 - strip.base)];
    return sum;
}

// The counts for row r, straight from the depths.
void countRow(const DepthBuffer& depth, PictureSize size, int reach, const Strip& strip, int r,
              Counts& counts) {
    const auto span = static_cast<std::size_t>(strip.span);
    counts.known.assign(span, 0);
    counts.surface.assign(span, 0);
    counts.skyBefore.assign(span, 0);
    for (int j = -reach; j <= reach; ++j) {
        const int y = clampInt(r + j, 0, size.height - 1);
        const float* row = depth.data() + size.width * y + strip.base;
        const int before = y < r ? 1 : 0;
        for (std::size_t x = 0; x < span; ++x) {
            counts.surface[x] += isSurface(row[x]);
            counts.known[x] += isSurface(row[x]) + isSky(row[x]);
            counts.skyBefore[x] += before * isSky(row[x]);
        }
    }
}

// The counts from row r to row r + 1.
void slideRow(const DepthBuffer& depth, PictureSize size, int reach, const Strip& strip, int r,
              Counts& counts) {
    if (r == 0) {
        countRow(depth, size, reach, strip, 1, counts);
        return;
    }
    const int at = strip.base;
    const float* leaving = depth.data() + size.width * std::max(0, r - reach) + at;
    const float* entering =
        depth.data() + size.width * std::min(size.height - 1, r + 1 + reach) + at;
    const float* centre = depth.data() + size.width * r + at;
    for (std::size_t x = 0; x < static_cast<std::size_t>(strip.span); ++x) {
        counts.surface[x] += isSurface(entering[x]) - isSurface(leaving[x]);
        counts.known[x] +=
            isSurface(entering[x]) + isSky(entering[x]) - isSurface(leaving[x]) - isSky(leaving[x]);
        counts.skyBefore[x] += isSky(centre[x]) - isSky(leaving[x]);
    }
}

// Adds the pixels of the strip's row r that may fill to found.
void findInRow(const DepthBuffer& depth, PictureSize size, int reach, const Strip& strip, int r,
               Counts& counts, std::vector<Candidate>& found) {
    const int width = size.width, side = 2 * reach + 1;
    counts.knownPrefix.assign(static_cast<std::size_t>(strip.span) + 1, 0);
    counts.surfacePrefix.assign(static_cast<std::size_t>(strip.span) + 1, 0);
    for (std::size_t x = 0; x < static_cast<std::size_t>(strip.span); ++x) {
        counts.knownPrefix[x + 1] = counts.knownPrefix[x] + counts.known[x];
        counts.surfacePrefix[x + 1] = counts.surfacePrefix[x] + counts.surface[x];
    }
    const float* row = depth.data() + width * r;
    for (int c = strip.first; c < strip.last; ++c) {
        if (!isSky(row[c])) continue;
        // Taps in column c: one per row of the block, and at the picture's
        // left or right edge also the clamped ones beyond it.
        const int centreColumns = 1 + (c == 0 ? reach : 0) + (c == width - 1 ? reach : 0);
        const auto at = static_cast<std::size_t>(c - strip.base);
        int leftKnown = 0, leftSurface = 0, rightSurface = 0;
        if (c >= reach && c + reach < width) {
            const std::size_t left = at - static_cast<std::size_t>(reach);
            const std::size_t right = at + static_cast<std::size_t>(reach) + 1;
            leftKnown = counts.knownPrefix[at] - counts.knownPrefix[left];
            leftSurface = counts.surfacePrefix[at] - counts.surfacePrefix[left];
            rightSurface = counts.surfacePrefix[right] - counts.surfacePrefix[at + 1];
        } else {
            if (c > 0) {
                leftKnown =
                    clampedRun(counts.knownPrefix, counts.known, strip, width, c - reach, c - 1);
                leftSurface = clampedRun(counts.surfacePrefix, counts.surface, strip, width,
                                         c - reach, c - 1);
            }
            if (c < width - 1)
                rightSurface = clampedRun(counts.surfacePrefix, counts.surface, strip, width, c + 1,
                                          c + reach);
        }
        const int bound =
            centreColumns * (counts.surface[at] + counts.skyBefore[at]) + leftKnown + rightSurface;
        const int surface = centreColumns * counts.surface[at] + leftSurface + rightSurface;
        if (fillsSky(bound, side * side))
            found.push_back(static_cast<Candidate>(size.height * c + r) << 32 |
                            static_cast<Candidate>(surface));
    }
}

// The pixels of a strip that may fill, in the walk's order.
void searchStrip(const DepthBuffer& depth, PictureSize size, int reach, const Strip& strip,
                 Counts& counts, std::vector<Candidate>& found) {
    countRow(depth, size, reach, strip, 0, counts);
    for (int r = 0; r < size.height; ++r) {
        if (r > 0) slideRow(depth, size, reach, strip, r - 1, counts);
        findInRow(depth, size, reach, strip, r, counts, found);
    }
    std::sort(found.begin(), found.end());
}

// The fills so far whose depth came out surface, in the walk's order, and
// per row how many of them lie in the block's columns before the current
// column: [column - reach, column).
struct FillWindow {
    struct Fill {
        int c, r;
    };
    std::vector<Fill> fills;
    std::vector<int> perRow;
    int column = 0;
    std::size_t counted = 0, dropped = 0;  // fills [dropped, counted) are in perRow

    void moveTo(int c, int reach) {
        for (; column < c; ++column) {
            // Every fill from counted on lies in the column being left.
            for (; counted < fills.size(); ++counted)
                ++perRow[static_cast<std::size_t>(fills[counted].r)];
            for (; dropped < counted && fills[dropped].c <= column - reach; ++dropped)
                --perRow[static_cast<std::size_t>(fills[dropped].r)];
        }
    }

    // The surface fills in the block of (c, r), one lying wholly inside the picture.
    int inBlock(int r, int reach) const {
        int count = 0;
        for (int y = r - reach; y <= r + reach; ++y) count += perRow[static_cast<std::size_t>(y)];
        // Those of column c, all in rows before r.
        for (std::size_t i = fills.size(); i > counted && fills[i - 1].r >= r - reach; --i) ++count;
        return count;
    }
};

void fillInOrder(DepthBuffer& depth, PictureSize size, int reach,
                 const std::vector<std::vector<Candidate>>& found) {
    const int width = size.width, height = size.height, side = 2 * reach + 1;
    FillWindow window;
    window.perRow.assign(static_cast<std::size_t>(height), 0);
    for (const auto& strip : found) {
        for (const Candidate candidate : strip) {
            const auto pixel = static_cast<std::uint32_t>(candidate >> 32);
            const int c = static_cast<int>(pixel / static_cast<std::uint32_t>(height));
            const int r = static_cast<int>(pixel % static_cast<std::uint32_t>(height));
            const bool inside = c >= reach && c < width - reach && r >= reach && r < height - reach;
            window.moveTo(c, reach);
            // Inside the picture the block's surface taps are known at once;
            // at the border, with clamped taps, fillSkyPixel counts them.
            if (inside) {
                const int surface = static_cast<int>(candidate & 0xffffffffu);
                if (!fillsSky(surface + window.inBlock(r, reach), side * side)) continue;
            }
            fillSkyPixel(depth, size, c, r);
            if (isSurface(depth[static_cast<std::size_t>(width * r + c)]))
                window.fills.push_back({c, r});
        }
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
    // Strips several blocks wide, so that the columns their blocks reach
    // beyond them add little to the counting.
    const int stripWidth = std::max(32, 4 * (2 * reach + 1));
    const int strips = (size.width + stripWidth - 1) / stripWidth;
    std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(strips));
    SlotScratch<Counts> counts(pool);
    parallelForSlots(pool, strips, strips, [&](int slot, int first, int last) {
        for (int s = first; s < last; ++s) {
            const Strip strip = stripOf(size, reach, partBegin(size.width, strips, s),
                                        partBegin(size.width, strips, s + 1));
            searchStrip(depth, size, reach, strip, counts[slot],
                        found[static_cast<std::size_t>(s)]);
        }
    });
    fillInOrder(depth, size, reach, found);
}

}  // namespace fastroute
