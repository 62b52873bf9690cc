// The fine map's own index: a min-max pyramid over its grid cells, walked
// nearest first by padded lines (spatial/padded_line.h). It offers every
// cell one of whose two polygons (terrain/mesh.h) has a box the exact test
// hits, and keeps 4 bytes per 2 x 2 cells, where a tree over the polygons'
// boxes would keep some 28 per polygon.
#pragma once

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
    std::vector<int> width;
};

HeightPyramid buildHeightPyramid(const FineHeightMap& map, WorkerPool& pool);

// The bytes the pyramid of a map of this size takes.
std::size_t heightPyramidBytes(int width, int height);

// Clears the line's nanY where no polygon of the cells has an upper bound on
// y equal to its start's.
void narrowToCells(const HeightPyramid& pyramid, PaddedLine& line);

namespace pyramid_detail {

// The padded test on block (bi, bj) of level k (0: cell (bi, bj)).
bool meetsBlock(const HeightPyramid& pyramid, const FineHeightMap& map, const PaddedLine& line,
                int k, int bi, int bj, double& near, double& far);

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
        const int down =
            k == 0
                ? pyramid.cellsZ
                : static_cast<int>(pyramid.levels[static_cast<std::size_t>(k - 1)].size()) / across;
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
