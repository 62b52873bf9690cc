#include "trace/fast/in_order.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "trace/fast/route.h"
#include "trace/fast/searches.h"

namespace fastroute {

void tracePixelInOrder(const FastScene& scene, PolygonList& mesh, const TextureSet& textures,
                       int column, int row, std::vector<std::uint32_t>& scratch, ColorBuffer& color,
                       DepthBuffer& depth) {
    const Ray primary = makeRay(EyePoint, primaryRayEnd(column, row));
    const std::uint32_t pixel = pixelInOrder(column, row);
    Best best = nearestSettled(scene, primary, pixel);
    // The polygons that may rotate whose lane box the line meets, in index
    // order; the literal solve applies the exact box test.
    const auto collect = [&](const Ray& ray) {
        scratch.clear();
        visitBoxHits(
            scene, scene.rotating, ray, -INFINITY, [] { return INFINITY; },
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
