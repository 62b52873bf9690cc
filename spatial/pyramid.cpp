/*
 * Builds a min-max pyramid bottom up: the first level condenses grid values, and later ones
 * condense the level before, until one block covers the map. visitCells then descends from that
 * block, so the halving here, rounded up, must match its child indexing of 2i and 2i + 1. The size
 * function repeats the same halving without building anything. The line helper runs between
 * paddedLineOf and the walk, and lets meetsBox reject more blocks.
 */
#include "spatial/pyramid.h"

#include <algorithm>
#include <cmath>

#include "terrain/mesh.h"

namespace {

using Range = std::array<std::uint16_t, 2>;

Range joined(Range a, Range b) { return {std::min(a[0], b[0]), std::max(a[1], b[1])}; }

std::uint16_t valueAt(const FineHeightMap& map, int c, int r) {
    return map.values[static_cast<std::size_t>(map.width) * static_cast<std::size_t>(r) +
                      static_cast<std::size_t>(c)];
}

}  // namespace

HeightPyramid buildHeightPyramid(const FineHeightMap& map, WorkerPool& pool) {
    HeightPyramid p;
    p.cellsX = map.width - 1;
    p.cellsZ = map.height - 1;
    for (int c = 0; c < map.width; ++c) p.xs.push_back(gridLineX(c, map.width));
    for (int r = 0; r < map.height; ++r) p.zs.push_back(gridLineZ(r, map.height));
    int across = p.cellsX, down = p.cellsZ;
    do {
        // Rounding up keeps an odd last cell in a block of its own: 5 cells across give 3, 2, then
        // 1 blocks.
        const int upAcross = (across + 1) / 2, upDown = (down + 1) / 2;
        std::vector<Range> level(static_cast<std::size_t>(upAcross) *
                                 static_cast<std::size_t>(upDown));
        // Taken afresh each round, because the push_back below may move the levels.
        const std::vector<Range>* below = p.levels.empty() ? nullptr : &p.levels.back();
        parallelForSlots(
            pool, upDown, std::min(upDown, 4 * pool.size()), [&](int, int first, int last) {
                for (int bj = first; bj < last; ++bj)
                    for (int bi = 0; bi < upAcross; ++bi) {
                        // An inverted range is neutral for joined: the first value v turns it into
                        // {v, v}.
                        Range range{UINT16_MAX, 0};
                        if (below == nullptr) {
                            // The grid points of cells 2 bi, 2 bi + 1 (and rows alike).
                            for (int r = 2 * bj; r <= std::min(2 * bj + 2, map.height - 1); ++r)
                                for (int c = 2 * bi; c <= std::min(2 * bi + 2, map.width - 1);
                                     ++c) {
                                    const std::uint16_t v = valueAt(map, c, r);
                                    range = joined(range, {v, v});
                                }
                        } else {
                            // Blocks, unlike grid points, share no border, so the end is
                            // exclusive; with across = 3, block 1 joins only block 2 below.
                            for (int j = 2 * bj; j < std::min(2 * bj + 2, down); ++j)
                                for (int i = 2 * bi; i < std::min(2 * bi + 2, across); ++i)
                                    range =
                                        joined(range, (*below)[static_cast<std::size_t>(across) *
                                                                   static_cast<std::size_t>(j) +
                                                               static_cast<std::size_t>(i)]);
                        }
                        // A task writes only rows first to last - 1, so tasks with separate ranges
                        // need no lock.
                        level[static_cast<std::size_t>(upAcross) * static_cast<std::size_t>(bj) +
                              static_cast<std::size_t>(bi)] = range;
                    }
            });
        p.levels.push_back(std::move(level));
        p.width.push_back(upAcross);
        p.height.push_back(upDown);
        across = upAcross;
        down = upDown;
    } while (across > 1 || down > 1);
    return p;
}

// Four bytes per grid line coordinate plus one Range per block: a 6 x 6 map takes 48 + 4 (9 + 4 +
// 1) = 104.
std::size_t heightPyramidBytes(int width, int height) {
    std::size_t bytes = 4 * (static_cast<std::size_t>(width) + static_cast<std::size_t>(height));
    std::size_t across = static_cast<std::size_t>(width - 1),
                down = static_cast<std::size_t>(height - 1);
    do {
        across = (across + 1) / 2;
        down = (down + 1) / 2;
        bytes += sizeof(Range) * across * down;
    } while (across > 1 || down > 1);
    return bytes;
}

// Only ever clears the flag. While it is set, meetsBox ignores x for boxes whose y slab holds the
// start.
void narrowToCells(PaddedLine& line) {
    // A cell polygon's upper bound on y: a grid value's height plus 0.001.
    if (line.nanY) {
        const float y = static_cast<float>(line.s[1]);
        // Inverts the bound's formula to find the nearby grid value; trying two either side
        // absorbs rounding, and the float comparison then decides exactly.
        const double guess = std::floor((line.s[1] - 0.001) * FineValuesPerUnit);
        bool equal = false;
        for (double v = guess - 2; v <= guess + 2; ++v)
            if (v >= 0 && v <= UINT16_MAX)
                equal = equal || static_cast<float>(v) / FineValuesPerUnit + 0.001f == y;
        line.nanY = equal;
    }
}
