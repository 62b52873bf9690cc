// The fine map's own index: a min-max pyramid over its grid cells, walked
// nearest first by padded lines (spatial/padded_line.h). It offers every
// cell one of whose two polygons (terrain/mesh.h) has a box the exact test
// hits, and keeps 4 bytes per 2 x 2 cells, where a tree over the polygons'
// boxes would keep some 28 per polygon.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/parallel.h"
#include "spatial/padded_line.h"
#include "terrain/fine_map.h"

struct HeightPyramid {
    int cellsX = 0, cellsZ = 0;
    std::vector<float> xs, zs;  // where the mesh puts each grid line
    // levels[k - 1]: the least and greatest value under each block of 2^k x
    // 2^k cells, blocks row by row, width[k - 1] blocks a row.
    std::vector<std::vector<std::array<std::uint16_t, 2>>> levels;
    std::vector<int> width, height;
};

HeightPyramid buildHeightPyramid(const FineHeightMap& map, WorkerPool& pool);

// The bytes the pyramid of a map of this size takes.
std::size_t heightPyramidBytes(int width, int height);

// Clears the line's nanY where no polygon of the cells has an upper bound on
// y equal to its start's.
void narrowToCells(PaddedLine& line);

namespace pyramid_detail {

// A polygon's box is its vertices' widened by 0.001; blocks take a little
// more, which also covers the rounding of those bounds.
inline constexpr float Widening = 0.002f;

// The padded test on block (bi, bj) of level k (0: cell (bi, bj)).
inline bool meetsBlock(const HeightPyramid& pyramid, const FineHeightMap& map,
                       const PaddedLine& line, int k, int bi, int bj, double& near, double& far) {
    int c0, c1, r0, r1;
    std::uint16_t least, most;
    if (k == 0) {
        c0 = bi;
        c1 = bi + 1;
        r0 = bj;
        r1 = bj + 1;
        const std::uint16_t* top =
            map.values.data() + static_cast<std::size_t>(map.width) * static_cast<std::size_t>(bj) +
            static_cast<std::size_t>(bi);
        const std::uint16_t* below = top + map.width;
        least = std::min(std::min(top[0], top[1]), std::min(below[0], below[1]));
        most = std::max(std::max(top[0], top[1]), std::max(below[0], below[1]));
    } else {
        c0 = bi << k;
        c1 = std::min((bi + 1) << k, pyramid.cellsX);
        r0 = bj << k;
        r1 = std::min((bj + 1) << k, pyramid.cellsZ);
        const auto& range = pyramid.levels[static_cast<std::size_t>(
            k - 1)][static_cast<std::size_t>(pyramid.width[static_cast<std::size_t>(k - 1)]) *
                        static_cast<std::size_t>(bj) +
                    static_cast<std::size_t>(bi)];
        least = range[0];
        most = range[1];
    }
    const float lo[3] = {pyramid.xs[static_cast<std::size_t>(c0)] - Widening,
                         static_cast<float>(least) / FineValuesPerUnit - Widening,
                         pyramid.zs[static_cast<std::size_t>(r0)] - Widening};
    const float hi[3] = {pyramid.xs[static_cast<std::size_t>(c1)] + Widening,
                         static_cast<float>(most) / FineValuesPerUnit + Widening,
                         pyramid.zs[static_cast<std::size_t>(r1)] + Widening};
    return meetsBox(line, lo, hi, near, far);
}

}  // namespace pyramid_detail

// Every block is kept.
struct AllBlocks {
    bool operator()(int, int, int) const { return true; }
};

// Calls leaf(i, j) for every cell whose box the line meets with exit at least
// farLimit and entry at most nearLimit() (asked again as it shrinks), nearest
// block first, leaving out the blocks (level, i, j) that keep turns down;
// leaf returns false to stop, and the walk returns false.
template <class NearLimit, class Leaf, class Keep = AllBlocks>
bool visitCells(const HeightPyramid& pyramid, const FineHeightMap& map, const PaddedLine& line,
                double farLimit, NearLimit&& nearLimit, Leaf&& leaf, Keep&& keep = {}) {
    struct Entry {
        int level, i, j;
        double near;
    };
    Entry stack[4 * 20];
    int top = 0;
    {
        const int k = static_cast<int>(pyramid.levels.size());
        double near, far;
        if (!pyramid_detail::meetsBlock(pyramid, map, line, k, 0, 0, near, far) || far < farLimit)
            return true;
        stack[top++] = {k, 0, 0, near};
    }
    while (top > 0) {
        const Entry entry = stack[--top];
        const double limit = nearLimit();
        if (entry.near > limit || !keep(entry.level, entry.i, entry.j)) continue;
        if (entry.level == 0) {
            if (!leaf(entry.i, entry.j)) return false;
            continue;
        }
        const int k = entry.level - 1;
        const int across = k == 0 ? pyramid.cellsX : pyramid.width[static_cast<std::size_t>(k - 1)];
        const int down = k == 0 ? pyramid.cellsZ : pyramid.height[static_cast<std::size_t>(k - 1)];
        Entry met[4];
        int count = 0;
        for (int c = 0; c < 4; ++c) {
            const int i = 2 * entry.i + (c & 1), j = 2 * entry.j + (c >> 1);
            if (i >= across || j >= down) continue;
            double near, far;
            if (!pyramid_detail::meetsBlock(pyramid, map, line, k, i, j, near, far) ||
                near > limit || far < farLimit)
                continue;
            // Farthest first, so that the nearest is taken next.
            int at = count++;
            while (at > 0 && met[at - 1].near < near) {
                met[at] = met[at - 1];
                --at;
            }
            met[at] = {k, i, j, near};
        }
        for (int c = 0; c < count; ++c) stack[top++] = met[c];
    }
    return true;
}
