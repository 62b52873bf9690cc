// Five levels of bounding cubes over consecutive runs of polygons, and the
// walk of a line through them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/common.h"
#include "terrain/terrain.h"

struct Cube {
    float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    bool alwaysHit = false;  // the catch-all cube at the end of each level
};

// Entry L - 1 holds level L; cube c of level L encloses polygons
// c * 4^L to (c + 1) * 4^L - 1, the last cube of each level is the catch-all.
using CubeLevels = std::array<std::vector<Cube>, 5>;

// Prints one "     Created <n> level <L> cubes" line per level.
CubeLevels buildCubeLevels(const PolygonList& polygons);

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

// Sees each cube test of a walk: level (1 to 5), cube index, hit. The default
// does nothing and compiles away; tests pass a recorder.
struct IgnoreCubeTests {
    void operator()(int, std::uint32_t, bool) const {}
};

// Calls visit(p) for every polygon p < n whose enclosing cube on each of the
// five levels the line meets, in increasing order; visit returns false to stop.
// Levels are tested coarsest first, only at the start of their run; a missed
// cube skips its whole run.
template <class Visit, class Observe = IgnoreCubeTests>
void walkCandidates(const CubeLevels& levels, std::uint32_t n, Vec3 a, Vec3 b, Visit&& visit,
                    Observe observe = {}) {
    for (std::uint32_t p = 0; p < n; ++p) {
        bool candidate = true;
        for (int k = 4; k >= 0; --k) {
            const std::uint32_t step = 4u << (2 * k);
            if (p % step != 0) continue;
            const bool hit = lineHitsCube(levels[k].at(p / step), a, b);
            observe(k + 1, p / step, hit);
            if (!hit) {
                p += step - 1;
                candidate = false;
                break;
            }
        }
        if (candidate && !visit(p)) return;
    }
}
