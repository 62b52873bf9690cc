#include "trace/fast/fast_trace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "trace/fast/columns.h"
#include "trace/fast/in_order.h"
#include "trace/fast/packets.h"
#include "trace/fast/route.h"
#include "trace/fast/searches.h"
#include "trace/fast/sky_depths.h"

namespace fastroute {
namespace {

// A column of the picture meets a few hundred polygons of a terrain mesh (at
// most 586 in the scenes we tried). Room for 1024 leaves out some 280 KiB per
// worker that no column uses but that the heap would lay between the buffers
// in use; a column with more grows its buffers.
std::size_t columnRoom(std::size_t polygons) { return std::min<std::size_t>(polygons, 1024); }

}  // namespace

void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, WorkerPool& pool,
                   const ProgressReport& report) {
    const FastScene scene = prepareSettledScene(mesh, levels, pool);

    // All cores: every pixel whose rays meet no polygon that may rotate again.
    // Each worker traces whole columns, a column's rows sharing what it
    // gathers, and goes through a share of neighbouring columns in order: a
    // shadow ray's hint is the blocker of its row in the column before, which
    // the worker has just traced, and the buffers are stored row after row.
    // A column of terrain costs many times one of sky: a worker done with its
    // share takes half of what is left of the largest one.
    std::vector<std::uint8_t> inOrder(PixelCount, 0);
    std::vector<ColumnCandidates> candidates(static_cast<std::size_t>(pool.size()));
    for (ColumnCandidates& c : candidates) reserveColumn(c, columnRoom(mesh.size()));
    std::vector<ShadowHints> hints(static_cast<std::size_t>(pool.size()));
    parallelForShares(pool, ImageWidth, 1, [&](int slot, int begin, int end) {
        ColumnCandidates& gathered = candidates[static_cast<std::size_t>(slot)];
        ShadowHints& hinted = hints[static_cast<std::size_t>(slot)];
        for (int c = begin; c < end; ++c)
            traceColumn(scene, mesh, textures, c, gathered, hinted, inOrder, color, depth);
    });

    // Then the rest, one by one in the literal order, with the progress lines.
    std::vector<std::uint32_t> scratch;
    scratch.reserve(mesh.size());
    int progress = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        const std::uint8_t* const column = &inOrder[pixelInOrder(c, 0)];
        for (const std::uint8_t* at = column;
             (at = static_cast<const std::uint8_t*>(std::memchr(
                  at, 1, static_cast<std::size_t>(column + ImageHeight - at)))) != nullptr;
             ++at)
            tracePixelInOrder(scene, mesh, textures, c, static_cast<int>(at - column), scratch,
                              color, depth);
        reportProgress(c, progress, report);
    }
    fillSkyDepthsFast(depth, ClassicPicture, pool);
}

std::size_t tracingBytes(std::size_t polygons, int workers) {
    const std::size_t scene = polygons * sizeof(FastSolver) + boxTreeBytes(polygons) +
                              (polygons + 1) * sizeof(std::uint32_t) + polygons;  // the plan
    const std::size_t pixels = PixelCount;                         // the in-order marks
    const std::size_t inOrder = polygons * sizeof(std::uint32_t);  // its scratch
    const std::size_t worker = reservedBytes(columnRoom(polygons)) + sizeof(ShadowHints);
    return scene + pixels + inOrder + static_cast<std::size_t>(workers) * worker;
}

std::optional<NearestHit> findNearestHitFast(const FastScene& scene, Vec3 start, Vec3 end,
                                             std::uint32_t pixel) {
    return toNearestHit(nearestSettled(scene, makeRay(start, end), pixel));
}

bool testShadowFast(const FastScene& scene, Vec3 hitPoint, std::uint16_t hitPolygon,
                    std::uint32_t pixel) {
    const Ray ray = makeRay(shadowRayStart(hitPoint), shadowRayEnd(hitPoint));
    return settledBlockerBetween(scene, ray, hitPolygon, pixel, 0, scene.count);
}

}  // namespace fastroute
