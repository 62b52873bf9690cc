// The tracing stage on all cores, giving the same bits as the literal
// single-threaded walk through the cube levels.
//
// Why the results cannot change:
// - The nearest hit is the least (t, index) over the accepted candidates and a
//   shadow only asks whether any blocker exists, so the order in which
//   candidates are examined is free (but see the rotations below).
// - A polygon can only be accepted when the line meets its own box (the
//   solve's first step). Every cube that encloses a polygon contains its box,
//   and the slab test is monotone in the box (same start, same divisor,
//   rounding is monotone), so when no direction component is zero a line
//   that meets a polygon's box meets all its cubes: the candidates that can
//   be accepted are the polygons whose own box the line meets, however they
//   are found. The box tree (spatial/box_tree.h) reaches every one of them:
//   its lane boxes are widened so that the test with reciprocals never misses
//   a box the exact test hits. It may offer a few more; each solve that would
//   be kept then gets the exact box test (lineHitsCube) before it counts. A
//   line the tree's bound does not cover takes the cube walk.
// - A subtree is skipped only when its entry lies beyond the best hit so far,
//   or its exit behind the start, by a margin far above the rounding of t.
//   The tree's entry is at most that of every polygon box inside, so this
//   skips no polygon that the same rule on its own box would keep.
// - Four rows of a column walk the tree as one packet; each ray keeps its own
//   limits and gets exactly the polygons it would get alone. Primary rays
//   take their column's gathered polygons instead where it has them
//   (fast_columns.cpp says why that is the same search).
// - The elimination (trace/elimination.h) is the literal one, operation for
//   operation, with vertex 0, the edges and the ray-free products C and Gr
//   computed once per polygon by the same expressions (the settled mesh does
//   not change while these solves run: only polygons that may rotate again
//   are rotated later, and those never take this solve).
// - Vertex rotations: a polygon whose first pass fails for want of a pivot is
//   rotated once, up front, exactly as its first solve would rotate it; from
//   then on its solves take pass 0 along one axis order, the same for every
//   line, so the workers share the mesh read only. A line parallel to a
//   polygon up to rounding can rotate it again, and that changes the last bits
//   of its later solves, so the order of the calls matters for such polygons.
//   They are found up front (rotation_risk.cpp). Where only primary rays can
//   do it, the changes are replayed there and each solve takes the order of
//   its pixel. Pixels whose rays may meet a polygon that a shadow ray may
//   rotate are traced after all others, one by one in the literal order, with
//   the literal solves of those polygons on the stored mesh.
#include <algorithm>
#include <cstdint>

#include "common/parallel.h"
#include "trace/elimination.h"
#include "trace/fast/route.h"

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

}  // namespace

// A zero pivot of the line's own takes the full procedure on a private copy:
// it then succeeds in pass 0 with a later order, as the literal walk's
// would. A replayed polygon takes the full procedure in the order it has at
// this pixel.
bool solveSlow(const FastScene& scene, std::uint32_t index, const Ray& ray, std::uint32_t pixel,
               bool shadow, Solution& out) {
    const FastSolver& s = scene.solvers[index];
    Polygon copy = s.replayed ? orderAt(scene, index, pixel, shadow) : (*scene.mesh)[index];
    return intersectPolygon(copy, out.a, out.b, out.t, out.q.x, out.q.y, out.q.z, ray.start.x,
                            ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z);
}

namespace {

bool hitsOwnBox(const FastScene& scene, std::uint32_t p, const Ray& ray) {
    return lineHitsCube(boxOf((*scene.mesh)[p]), ray.start, ray.end);
}

bool solveLiteral(Polygon& polygon, const Ray& ray, Solution& s) {
    return intersectPolygon(polygon, s.a, s.b, s.t, s.q.x, s.q.y, s.q.z, ray.start.x, ray.start.y,
                            ray.start.z, ray.end.x, ray.end.y, ray.end.z);
}

}  // namespace

// Offers polygon p, met by the tree, to a primary ray's best hit.
void offerSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel, std::uint32_t p,
                  Best& best) {
    Solution s;
    if (!scene.solvers[p].mayRotate && solveFast(scene, p, ray, pixel, false, s) &&
        best.improves(s, p) && hitsOwnBox(scene, p, ray))
        best.take(s, p);
}

Best nearestSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel) {
    Best best;
    visitBoxHits(scene, scene.all, ray, -PruneMargin, [&] { return nearLimitOf(best); },
                 [&](std::uint32_t p) {
                     offerSettled(scene, ray, pixel, p, best);
                     return true;
                 });
    return best;
}

std::optional<NearestHit> toNearestHit(const Best& best) {
    if (!(best.t < 999)) return std::nullopt;
    return NearestHit{best.t, best.q, static_cast<std::uint16_t>(best.index)};
}

// Whether polygon p, met by the tree, blocks the shadow ray, leaving out the
// polygon hit and those that may rotate again.
bool blocksSettled(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                   std::uint32_t pixel, std::uint32_t p) {
    if (p == hitPolygon || scene.solvers[p].mayRotate) return false;
    Solution s;
    return solveFast(scene, p, ray, pixel, true, s) && (accepted(s) & (s.t > 0)) &&
           hitsOwnBox(scene, p, ray);
}

// Whether a polygon p with first <= p < last that does not rotate again
// blocks the shadow ray.
bool settledBlockerBetween(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                           std::uint32_t pixel, std::uint32_t first, std::uint32_t last) {
    bool blocked = false;
    visitBoxHits(scene, scene.all, ray, -PruneMargin, [] { return INFINITY; },
                 [&](std::uint32_t p) {
                     blocked = p >= first && p < last &&
                               blocksSettled(scene, ray, hitPolygon, pixel, p);
                     return !blocked;
                 });
    return blocked;
}

// Whether the line may meet the box of a polygon that may rotate again (the
// tree's test may say so for a box the exact test misses: that pixel is then
// traced in order, which is exact for any pixel).
bool meetsRotating(const FastScene& scene, const Ray& ray) {
    bool met = false;
    visitBoxHits(scene, scene.rotating, ray, -INFINITY, [] { return INFINITY; },
                 [&](std::uint32_t p) {
                     met = scene.solvers[p].mayRotate;
                     return !met;
                 });
    return met;
}


// One pixel whose rays meet a polygon that may rotate again, traced after all
// earlier pixels in the literal order: the polygons that may rotate are solved
// by the literal procedure on the stored mesh, every one whose box the line
// meets, as the literal walk does; the others as on all cores.
void tracePixelInOrder(const FastScene& scene, PolygonList& mesh, const TextureSet& textures,
                       int column, int row, std::vector<std::uint32_t>& scratch,
                       ColorBuffer& color, DepthBuffer& depth) {
    const Ray primary = makeRay(EyePoint, primaryRayEnd(column, row));
    const auto pixel = static_cast<std::uint32_t>(ImageHeight * column + row);
    Best best = nearestSettled(scene, primary, pixel);
    const auto collect = [&](const Ray& ray) {
        scratch.clear();
        visitBoxHits(scene, scene.rotating, ray, -INFINITY, [] { return INFINITY; },
                     [&](std::uint32_t p) {
                         if (scene.solvers[p].mayRotate) scratch.push_back(p);
                         return true;
                     });
        std::sort(scratch.begin(), scratch.end());
    };
    collect(primary);
    for (std::uint32_t p : scratch) {
        Solution s;
        if (solveLiteral(mesh[p], primary, s)) best.offer(s, p);
    }
    const std::optional<NearestHit> hit = toNearestHit(best);
    if (!hit) {
        writeSky(column, row, color, depth);
        return;
    }
    // The literal shadow walk goes in index order and stops at the first
    // blocker: a polygon that may rotate is solved only if no polygon before
    // it blocks.
    const Ray shadow = makeRay(shadowRayStart(hit->hitPoint), shadowRayEnd(hit->hitPoint));
    collect(shadow);
    bool inShadow = false;
    std::uint32_t from = 0;
    for (std::uint32_t p : scratch) {
        if (settledBlockerBetween(scene, shadow, hit->polygon, pixel, from, p)) {
            inShadow = true;
            break;
        }
        Solution s;
        if (solveLiteral(mesh[p], shadow, s) && accepted(s) && s.t > 0 && p != hit->polygon) {
            inShadow = true;
            break;
        }
        from = p + 1;
    }
    if (!inShadow)
        inShadow = settledBlockerBetween(scene, shadow, hit->polygon, pixel, from, scene.count);
    writeSurface(*hit, inShadow, column, row, mesh, textures, color, depth);
}
}  // namespace fastroute

using namespace fastroute;

std::optional<NearestHit> findNearestHitFast(const FastScene& scene, Vec3 start, Vec3 end,
                                             std::uint32_t pixel) {
    return toNearestHit(nearestSettled(scene, makeRay(start, end), pixel));
}

bool testShadowFast(const FastScene& scene, Vec3 hitPoint, std::uint16_t hitPolygon,
                    std::uint32_t pixel) {
    const Ray ray = makeRay(shadowRayStart(hitPoint), shadowRayEnd(hitPoint));
    return settledBlockerBetween(scene, ray, hitPolygon, pixel, 0, scene.count);
}

void traceRays(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
               ColorBuffer& color, DepthBuffer& depth) {
    WorkerPool pool;
    traceRaysFast(mesh, levels, textures, color, depth, pool);
}
