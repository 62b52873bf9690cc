// One ray's searches on the settled mesh: a polygon solved as the literal walk
// would solve it at this pixel, the nearest hit, the shadow's blockers, and
// whether a line may meet a polygon that may rotate again. The polygons that
// may rotate again are left out: the pixels that meet them are traced in
// order (in_order.h).
#pragma once

#include <cstdint>

#include "trace/elimination.h"
#include "trace/fast/route.h"
#include "trace/fast/scene.h"

namespace fastroute {

// The literal solve (intersectPolygon) of the segment, which may rotate the
// polygon given.
bool solveLiteral(Polygon& polygon, const Ray& ray, Solution& out);

// solveFast for what its quick path leaves: a polygon that primary rays
// rotate, a degenerate one, or a line with a zero pivot of its own.
bool solveSlow(const FastScene& scene, std::uint32_t index, const Ray& ray, std::uint32_t pixel,
               bool shadow, Solution& out);

// Solves polygon index along the ray as the literal walk would at this pixel
// (the shadow ray's call when shadow), on the settled mesh: the elimination
// along the polygon's settled axis order, the same operations in the same
// order as the literal attempt.
inline bool solveFast(const FastScene& scene, std::uint32_t index, const Ray& ray,
                      std::uint32_t pixel, bool shadow, Solution& out) {
    const FastSolver& s = scene.solvers[index];
    if (s.usable && !s.replayed) {
        const float sv[3] = {ray.start.x, ray.start.y, ray.start.z};
        const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
        float hit[3];
        if (eliminate(s.v0, s.e1, s.e2, s.c, s.gr, s.p, sv, d, out.a, out.b, out.t, hit)) {
            out.q = {hit[0], hit[1], hit[2]};
            return true;
        }
    }
    return solveSlow(scene, index, ray, pixel, shadow, out);
}

// Offers polygon p, met by the tree, to a primary ray's best hit.
void offerSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel, std::uint32_t p,
                  Best& best);
// The nearest hit of a primary ray among the polygons that do not rotate again.
Best nearestSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel);
// Whether polygon p, met by the tree, blocks the shadow ray, leaving out the
// polygon hit and those that may rotate again.
bool blocksSettled(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                   std::uint32_t pixel, std::uint32_t p);
// Whether a polygon p with first <= p < last that does not rotate again
// blocks the shadow ray.
bool settledBlockerBetween(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                           std::uint32_t pixel, std::uint32_t first, std::uint32_t last);
// Whether the line may meet the box of a polygon that may rotate again (the
// tree's test may say so for a box the exact test misses: that pixel is then
// traced in order, which is exact for any pixel).
bool meetsRotating(const FastScene& scene, const Ray& ray);

}  // namespace fastroute
