#include "trace/fast/searches.h"

#include <cmath>

namespace fastroute {
namespace {

// The vertex order that the literal walk gives a replayed polygon at a call: a
// primary call sees the changes of earlier pixels, a shadow call also the one
// its own pixel's primary ray made.
Polygon orderAt(const FastScene& scene, std::uint32_t index, std::uint32_t pixel, bool shadow) {
    Polygon polygon = (*scene.mesh)[index];
    int rotations = 0;
    const RotationPlan& plan = scene.rotations;
    for (std::uint32_t e = plan.start[index]; e < plan.start[index + 1]; ++e) {
        const RotationEvent event = plan.events[e];
        if (event.pixel > pixel || (event.pixel == pixel && !shadow)) break;
        rotations = event.rotations;
    }
    for (int k = 0; k < rotations; ++k) rotateVertices(polygon);
    return polygon;
}

bool hitsOwnBox(const FastScene& scene, std::uint32_t p, const Ray& ray) {
    return lineHitsCube(boxOf((*scene.mesh)[p]), ray.start, ray.end);
}

}  // namespace

bool solveLiteral(Polygon& polygon, const Ray& ray, Solution& out) {
    return intersectPolygon(polygon, out.a, out.b, out.t, out.q.x, out.q.y, out.q.z, ray.start.x,
                            ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z);
}

// A zero pivot of the line's own takes the full procedure on a private copy:
// it then succeeds in pass 0 with a later order, as the literal walk's
// would. A replayed polygon takes the full procedure in the order it has at
// this pixel.
bool solveSlow(const FastScene& scene, std::uint32_t index, const Ray& ray, std::uint32_t pixel,
               bool shadow, Solution& out) {
    const FastSolver& s = scene.solvers[index];
    Polygon copy = s.replayed ? orderAt(scene, index, pixel, shadow) : (*scene.mesh)[index];
    return solveLiteral(copy, ray, out);
}

void offerSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel, std::uint32_t p,
                  Best& best) {
    Solution s;
    if (!scene.solvers[p].mayRotate && solveFast(scene, p, ray, pixel, false, s) &&
        best.improves(s, p) && hitsOwnBox(scene, p, ray))
        best.take(s, p);
}

Best nearestSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel) {
    Best best;
    visitBoxHits(
        scene, scene.all, ray, -PruneMargin, [&] { return nearLimitOf(best); },
        [&](std::uint32_t p) {
            offerSettled(scene, ray, pixel, p, best);
            return true;
        });
    return best;
}

bool blocksSettled(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                   std::uint32_t pixel, std::uint32_t p) {
    if (p == hitPolygon || scene.solvers[p].mayRotate) return false;
    Solution s;
    return solveFast(scene, p, ray, pixel, true, s) && (accepted(s) & (s.t > 0)) &&
           hitsOwnBox(scene, p, ray);
}

bool settledBlockerBetween(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                           std::uint32_t pixel, std::uint32_t first, std::uint32_t last) {
    bool blocked = false;
    visitBoxHits(
        scene, scene.all, ray, -PruneMargin, [] { return INFINITY; },
        [&](std::uint32_t p) {
            blocked = p >= first && p < last && blocksSettled(scene, ray, hitPolygon, pixel, p);
            return !blocked;
        });
    return blocked;
}

bool meetsRotating(const FastScene& scene, const Ray& ray) {
    bool met = false;
    visitBoxHits(
        scene, scene.rotating, ray, -INFINITY, [] { return INFINITY; },
        [&](std::uint32_t p) {
            met = scene.solvers[p].mayRotate;
            return !met;
        });
    return met;
}

}  // namespace fastroute
