// Levels of bounding cubes over consecutive runs of polygons, and the walk of
// a line through them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "terrain/terrain.h"

struct Cube {
    float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    bool alwaysHit = false;  // the catch-all cube at the end of each level
};

// Entry L - 1 holds level L; cube c of level L encloses polygons
// c * 4^L to (c + 1) * 4^L - 1, the last cube of each level is the catch-all.
// Level L holds floor(N / 4^L) + 1 cubes over N polygons.
using CubeLevels = std::vector<std::vector<Cube>>;

// The levels over this many polygons: the fewest, at least five, whose top
// level holds fewer than 64 cubes (five for the classic mesh's 49794).
int cubeLevelCount(std::size_t polygons);

// How many cubes each of those levels holds, as buildCubeLevels makes them.
std::vector<std::size_t> cubeLevelSizes(std::size_t polygons);

// cubeLevelCount(polygons.size()) levels, each from the one below.
CubeLevels buildCubeLevels(const PolygonList& polygons);

// "     Created <n> level <L> cubes", the console's line for a level.
std::string cubeLevelLine(int level, std::size_t cubes);

// Slab test on the infinite line through a and b; touching and NaN count as hit.
inline bool lineHitsCube(const Cube& cube, Vec3 a, Vec3 b) {
    if (cube.alwaysHit) return true;
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float tx1 = (cube.minX - a.x) / dx, tx2 = (cube.maxX - a.x) / dx;
    const float ty1 = (cube.minY - a.y) / dy, ty2 = (cube.maxY - a.y) / dy;
    float nearT = maxOf(minOf(tx1, tx2), minOf(ty1, ty2));
    float farT = minOf(maxOf(tx1, tx2), maxOf(ty1, ty2));
    if (nearT > farT) return false;
    const float tz1 = (cube.minZ - a.z) / dz, tz2 = (cube.maxZ - a.z) / dz;
    nearT = maxOf(nearT, minOf(tz1, tz2));
    farT = minOf(farT, maxOf(tz1, tz2));
    return !(nearT > farT);
}

// Sees each cube test of a walk: level (from 1), cube index, hit. The
// default does nothing and compiles away; tests pass a recorder.
struct IgnoreCubeTests {
    void operator()(int, std::uint32_t, bool) const {}
};

// Calls visit(p) for every polygon p < n whose enclosing cube on each level
// the line meets, in increasing order; visit returns false to stop. Levels
// are tested coarsest first, only at the start of their run (level L where
// 4^L divides p); a missed cube skips its whole run.
template <class Visit, class Observe = IgnoreCubeTests>
void walkCandidates(const CubeLevels& levels, std::uint32_t n, Vec3 a, Vec3 b, Visit&& visit,
                    Observe observe = {}) {
    const int count = static_cast<int>(levels.size());
    // In 64 bits: from the sixteenth level on a step, 4^L, passes 32 bits.
    for (std::uint64_t p = 0; p < n; ++p) {
        // The levels whose runs start at p: all of them at p = 0, none at
        // three polygons out of four.
        int k = std::min(count, std::countr_zero(p) / 2);
        bool candidate = true;
        while (--k >= 0) {
            const std::uint64_t cube = p >> (2 * k + 2);
            const bool hit = lineHitsCube(levels[static_cast<std::size_t>(k)].at(cube), a, b);
            observe(k + 1, static_cast<std::uint32_t>(cube), hit);
            if (!hit) {
                p += (std::uint64_t{4} << (2 * k)) - 1;
                candidate = false;
                break;
            }
        }
        if (candidate && !visit(static_cast<std::uint32_t>(p))) return;
    }
}
