// The map's pyramid and the border's tree offer every polygon whose box the
// exact slab test hits, for lines of every kind: through the map and beside
// it, with components of zero, starting exactly on a polygon's bounds.
#include "spatial/pyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "spatial/box_list.h"
#include "spatial/spatial.h"
#include "terrain/mesh.h"

namespace {

// Terraces (many equal heights, flat polygons) with a little noise.
FineHeightMap terracedMap(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    FineHeightMap map{width, height, std::vector<std::uint16_t>(std::size_t(width) * height)};
    // Integer division gives three neighbouring diagonals one height: c + r of 3, 4 and 5 all
    // yield 6000. The cast wraps modulo 65536, so the step from 60000 to 66000 becomes a drop to
    // 464, a cliff among the terraces.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            map.values[std::size_t(width) * r + c] =
                static_cast<std::uint16_t>((c + r) / 3 * 6000 + (rng() % 4 == 0 ? rng() % 900 : 0));
    return map;
}

struct Line {
    Vec3 start, end;
};

// Random lines, and lines with components of zero that start on a bound.
std::vector<Line> linesFor(const PolygonList& mesh, std::mt19937& rng) {
    std::uniform_real_distribution<float> x(-80, 270), y(-5, 40), z(-80, 200), unit(-1, 1);
    std::vector<Line> lines;
    for (int i = 0; i < 600; ++i) {
        const Vec3 s{x(rng), y(rng), z(rng)};
        lines.push_back({s, {s.x + 40 * unit(rng), s.y + 10 * unit(rng), s.z + 40 * unit(rng)}});
    }
    std::uniform_int_distribution<std::size_t> pick(0, mesh.size() - 1);
    // Each of the six kinds gets 250 lines, tied to a randomly picked polygon.
    for (int i = 0; i < 1500; ++i) {
        const Polygon& p = mesh[pick(rng)];
        Vec3 s{x(rng), y(rng), z(rng)}, d{unit(rng), unit(rng), unit(rng)};
        // Kinds 0 to 2 zero one component, x, y or z; kinds 3 to 5 zero two, leaving a line
        // parallel to an axis. A slab test that divides by the direction meets 0/0 here, as the
        // start equals the bound.
        const int kind = i % 6;
        // Along an axis of zero: the start on the polygon's bound there.
        if (kind == 0 || kind == 3) s.x = kind == 0 ? p.maxX : p.minX, d.x = 0;
        if (kind == 1 || kind == 3 || kind == 4) s.y = kind == 4 ? p.minY : p.maxY, d.y = 0;
        if (kind == 2 || kind == 4 || kind == 5) s.z = kind == 5 ? p.minZ : p.maxZ, d.z = 0;
        if (kind == 5) s.x = p.maxX, d.x = 0;
        // Adding a zero component leaves the coordinate unchanged, so end minus start is exactly
        // zero on that axis.
        lines.push_back({s, {s.x + d.x, s.y + d.y, s.z + d.z}});
    }
    return lines;
}

TEST(HeightPyramid, OffersEveryPolygonTheExactTestHits) {
    WorkerPool pool(3);
    std::mt19937 rng(11);
    for (const auto& [width, height] : {std::pair{2, 2}, {3, 7}, {17, 12}, {40, 9}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const FineHeightMap map = terracedMap(width, height, 7);
        const PolygonList mesh = buildFineMesh(map, pool);
        const HeightPyramid pyramid = buildHeightPyramid(map, pool);
        // Two polygons per cell come first in the mesh and the border's follow: a 3 x 7 map has 2
        // * 2 * 6 = 24, so its border starts at index 24.
        const std::size_t cells = 2 * std::size_t(width - 1) * std::size_t(height - 1);
        std::vector<Polygon> border(mesh.begin() + static_cast<std::ptrdiff_t>(cells), mesh.end());
        std::vector<std::uint32_t> ids;
        // The ids are mesh indices, so the border's walk and the cells' walk fill one set with the
        // same numbering.
        for (std::size_t i = cells; i < mesh.size(); ++i)
            ids.push_back(static_cast<std::uint32_t>(i));
        const BoxList list = buildBoxList(border, ids);
        for (const Line& line : linesFor(mesh, rng)) {
            std::set<std::uint32_t> offered;
            PaddedLine padded = paddedLineOf(line.start, line.end);
            visitBoxList(
                list, padded, -INFINITY, [] { return INFINITY; },
                [&](std::uint32_t id, std::uint32_t) { return offered.insert(id), true; });
            // This must stay after visitBoxList, which takes the line as paddedLineOf made it;
            // both walks share the one object.
            narrowToCells(padded);
            visitCells(
                pyramid, map, padded, -INFINITY, [] { return INFINITY; },
                [&](int i, int j) {
                    // Cells are numbered with j running fastest: in the 3 x 7 map, cell (1, 2)
                    // owns polygons 2 * (1 * 6 + 2) = 16 and 17.
                    const auto first = static_cast<std::uint32_t>(2 * (i * (height - 1) + j));
                    offered.insert(first);
                    offered.insert(first + 1);
                    return true;
                });
            // The check goes one way: a polygon offered without being hit is fine, one hit but not
            // offered fails.
            for (std::uint32_t p = 0; p < mesh.size(); ++p) {
                const Polygon& q = mesh[p];
                const Cube box{q.minX, q.maxX, q.minY, q.maxY, q.minZ, q.maxZ, false};
                if (!lineHitsCube(box, line.start, line.end)) continue;
                ASSERT_TRUE(offered.count(p))
                    << "polygon " << p << " from (" << line.start.x << ", " << line.start.y << ", "
                    << line.start.z << ") to (" << line.end.x << ", " << line.end.y << ", "
                    << line.end.z << ")";
            }
        }
    }
}

TEST(HeightPyramid, KeepsEachBlocksLeastAndGreatestValue) {
    WorkerPool pool(2);
    const FineHeightMap map = terracedMap(37, 21, 3);
    const HeightPyramid pyramid = buildHeightPyramid(map, pool);
    // Blocks of side 32 still need two to span 36 cells, so a sixth level of side 64 is there to
    // cover the map with one.
    ASSERT_EQ(pyramid.levels.size(), 6u);  // 36 cells across: blocks of 2 ... 64
    for (std::size_t k = 1; k <= pyramid.levels.size(); ++k) {
        const int side = 1 << k, across = pyramid.width[k - 1];
        for (std::size_t b = 0; b < pyramid.levels[k - 1].size(); ++b) {
            const int bi = static_cast<int>(b) % across, bj = static_cast<int>(b) / across;
            std::uint16_t lo = 65535, hi = 0;
            // Both ends are inclusive because cells share their corner values: block 0 of level 1
            // reads columns 0 to 2. At the far edge the range stops at the last value, so on level
            // 3 block column 4 reads 32 to 36, not 40.
            for (int r = bj * side; r <= std::min((bj + 1) * side, 20); ++r)
                for (int c = bi * side; c <= std::min((bi + 1) * side, 36); ++c) {
                    lo = std::min(lo, map.values[std::size_t(37) * r + c]);
                    hi = std::max(hi, map.values[std::size_t(37) * r + c]);
                }
            ASSERT_EQ(pyramid.levels[k - 1][b][0], lo) << "level " << k << " block " << b;
            ASSERT_EQ(pyramid.levels[k - 1][b][1], hi) << "level " << k << " block " << b;
        }
    }
    // Each block takes 4 bytes, two 16-bit values, and partial blocks count as whole: level 3 has
    // 5 x 3. That makes 249 blocks or 996 bytes, plus 232 for the columns and rows, 1228 in all.
    EXPECT_EQ(heightPyramidBytes(37, 21),
              4 * (37 + 21) + 4 * (18 * 10 + 9 * 5 + 5 * 3 + 3 * 2 + 2 + 1));
}

}  // namespace
