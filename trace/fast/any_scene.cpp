// Tracing any scene on all cores: settle the mesh, trace every pixel on its
// own with the settled solves, then replay in the literal order the pixels
// that reach a polygon whose vertex order a line could change (any_scene.h).

#include "trace/fast/any_scene.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "trace/camera.h"
#include "trace/fast/sky_depths.h"

namespace fastroute {
namespace {

// Each polygon's first solvable axis order once settled, or -1 for one that
// no pass can solve (its solves give false and leave its order as it was),
// and how many rotations settling made.
struct Settling {
    std::vector<std::int8_t> order;
    std::vector<std::uint8_t> turns;
};

Settling settle(PolygonList& mesh, WorkerPool& pool) {
    Settling s;
    s.order.resize(mesh.size());
    s.turns.resize(mesh.size());
    const int count = static_cast<int>(mesh.size());
    parallelFor(pool, count, pool.size(), [&](int begin, int end) {
        for (int p = begin; p < end; ++p) {
            Polygon& polygon = mesh[static_cast<std::size_t>(p)];
            int order = -1, turns = 0;
            for (; turns < 3; ++turns) {
                order = firstSolvableOrder(edgesOf(polygon));
                if (order >= 0) break;
                rotateVertices(polygon);
            }
            // Three rotations bring the first order back.
            s.order[static_cast<std::size_t>(p)] = static_cast<std::int8_t>(order);
            s.turns[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(turns % 3);
        }
    });
    return s;
}

struct Solve {
    bool solved;
    // The third pivot of the settled order was zero: the literal solve may
    // have rotated the polygon.
    bool mayTurn;
    float a, b, t;
    Vec3 q;
};

// The literal solve of a settled polygon, without changing it.
Solve settledSolve(const Polygon& polygon, int order, Vec3 s, Vec3 e) {
    Solve out{false, false, 0, 0, 0, {0, 0, 0}};
    if (!lineHitsCube(boxOf(polygon), s, e)) return out;
    if (order < 0) return out;
    const Vec3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    const PolygonEdges g = edgesOf(polygon);
    if (solveTriangleSystem(g.v0, g.e1, g.e2, s, d, AxisOrders[order], out.a, out.b, out.t,
                            out.q)) {
        out.solved = true;
        return out;
    }
    out.mayTurn = true;
    // Some result for the pixel, which is traced again in order.
    Polygon copy = polygon;
    out.solved = intersectPolygon(copy, out.a, out.b, out.t, out.q.x, out.q.y, out.q.z, s.x, s.y,
                                  s.z, e.x, e.y, e.z);
    return out;
}

// The literal nearest-hit and shadow searches over the cube walk, each solve
// by solve(p, start, end); touch(p) sees every polygon whose box the line
// meets before it is solved.
template <class SolveFn>
std::optional<NearestHit> nearestHit(const CubeLevels& levels, std::uint32_t count, Vec3 start,
                                     Vec3 end, SolveFn&& solve) {
    if (count == 0) return std::nullopt;
    float best = SearchStart;
    Vec3 point{0.0f, 0.0f, 0.0f};
    std::uint32_t index = 0;
    walkCandidates(levels, count, start, end, [&](std::uint32_t i) {
        const Solve r = solve(i, start, end);
        if (r.solved && r.a >= 0.0f && r.b >= 0.0f && r.a + r.b <= 1.0f && r.t < best &&
            r.t > 0.0f) {
            best = r.t;
            point = r.q;
            index = i;
        }
        return true;
    });
    if (!(best < SkyLimit)) return std::nullopt;
    return NearestHit{best, point, index};
}

template <class SolveFn>
bool inShadow(const CubeLevels& levels, std::uint32_t count, Vec3 hitPoint, std::uint32_t hit,
              Vec3 sun, SolveFn&& solve) {
    const Vec3 start = shadowRayStart(hitPoint), end = shadowRayEnd(hitPoint, sun);
    bool shadowed = false;
    walkCandidates(levels, count, start, end, [&](std::uint32_t i) {
        const Solve r = solve(i, start, end);
        if (r.solved && r.a >= 0.0f && r.b >= 0.0f && r.a + r.b <= 1.0f && r.t > 0.0f && i != hit) {
            shadowed = true;
            return false;
        }
        return true;
    });
    return shadowed;
}

struct Tracing {
    PolygonList& mesh;
    const CubeLevels& levels;
    const TextureSet& textures;
    ColorBuffer& color;
    DepthBuffer& depth;
    const Scene& scene;
    Camera camera;
    ShadingView view;
    Settling settling;
    std::uint32_t count;
};

// Traces pixel (c, r) with solve and writes it.
template <class SolveFn>
void tracePixel(Tracing& tr, int c, int r, SolveFn&& solve) {
    const std::optional<NearestHit> nearest =
        nearestHit(tr.levels, tr.count, tr.camera.eye, primaryEnd(tr.camera, c, r), solve);
    if (!nearest) {
        writeSky(c, r, tr.color, tr.depth, tr.scene.width, tr.scene.height);
        return;
    }
    const bool shadowed =
        inShadow(tr.levels, tr.count, nearest->hitPoint, nearest->polygon, tr.scene.sun, solve);
    writeSurface(*nearest, shadowed, c, r, tr.mesh, tr.textures, tr.color, tr.depth, tr.view);
}

// The columns done so far, reported in order as they complete.
struct ColumnProgress {
    std::mutex lock;
    std::vector<std::uint8_t> done;
    int next = 0, tenths = 0;
};

void finishColumns(ColumnProgress& progress, int begin, int end, int width,
                   const ProgressReport& report) {
    const std::lock_guard<std::mutex> hold(progress.lock);
    for (int c = begin; c < end; ++c) progress.done[static_cast<std::size_t>(c)] = 1;
    while (progress.next < width && progress.done[static_cast<std::size_t>(progress.next)])
        reportProgress(progress.next++, progress.tenths, report, width);
}

// Every pixel with the settled solves; gives the polygons whose third pivot
// some solve found zero.
std::vector<std::uint32_t> traceAll(Tracing& tr, const ProgressReport& report, WorkerPool& pool) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<std::vector<std::uint32_t>> turned(static_cast<std::size_t>(pool.size()));
    ColumnProgress progress;
    progress.done.assign(static_cast<std::size_t>(width), 0);
    // Small runs of columns, so that the threads even out and the tenths come
    // in step with the work.
    const int parts = std::max(1, std::min(width, 8 * pool.size() + width / 4));
    parallelForSlots(pool, width, parts, [&](int slot, int begin, int end) {
        std::vector<std::uint32_t>& mine = turned[static_cast<std::size_t>(slot)];
        auto solve = [&](std::uint32_t p, Vec3 s, Vec3 e) {
            const Solve r = settledSolve(tr.mesh[p], tr.settling.order[p], s, e);
            if (r.mayTurn) mine.push_back(p);
            return r;
        };
        for (int c = begin; c < end; ++c)
            for (int r = 0; r < height; ++r) tracePixel(tr, c, r, solve);
        finishColumns(progress, begin, end, width, report);
    });
    std::vector<std::uint32_t> all;
    for (const auto& part : turned) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The pixels whose rays, as the settled solves trace them, reach a polygon
// marked in `marked` (the line meets its box where the walk offers it).
std::vector<std::uint8_t> pixelsReaching(const Tracing& tr, const std::vector<std::uint8_t>& marked,
                                         WorkerPool& pool) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<std::uint8_t> reaching(static_cast<std::size_t>(width) * height, 0);
    parallelForSlots(pool, width, std::min(width, 8 * pool.size()), [&](int, int begin, int end) {
        for (int c = begin; c < end; ++c)
            for (int r = 0; r < height; ++r) {
                bool reaches = false;
                auto solve = [&](std::uint32_t p, Vec3 s, Vec3 e) {
                    if (marked[p] && lineHitsCube(boxOf(tr.mesh[p]), s, e)) reaches = true;
                    return settledSolve(tr.mesh[p], tr.settling.order[p], s, e);
                };
                const std::optional<NearestHit> nearest = nearestHit(
                    tr.levels, tr.count, tr.camera.eye, primaryEnd(tr.camera, c, r), solve);
                if (!reaches && nearest)
                    inShadow(tr.levels, tr.count, nearest->hitPoint, nearest->polygon, tr.scene.sun,
                             solve);
                if (reaches)
                    reaching[static_cast<std::size_t>(width) * static_cast<std::size_t>(r) +
                             static_cast<std::size_t>(c)] = 1;
            }
    });
    return reaching;
}

// The polygon as it was before the picture: settling undone.
Polygon unsettled(const Polygon& settled, int turns) {
    Polygon p = settled;
    for (int k = turns; k % 3 != 0; ++k) rotateVertices(p);
    return p;
}

// Traces the marked pixels again in the literal order, the marked polygons
// with the literal solve on copies that start from their order before the
// picture. Gives the polygons newly found whose third pivot a solve made
// zero, or none when the replay was whole.
std::vector<std::uint32_t> replay(Tracing& tr, const std::vector<std::uint32_t>& turning,
                                  const std::vector<std::uint8_t>& marked,
                                  const std::vector<std::uint8_t>& reaching) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<Polygon> copies;
    std::vector<std::uint32_t> slot(tr.count, 0);
    for (std::uint32_t p : turning) {
        slot[p] = static_cast<std::uint32_t>(copies.size());
        copies.push_back(unsettled(tr.mesh[p], tr.settling.turns[p]));
    }
    std::vector<std::uint32_t> found;
    auto solve = [&](std::uint32_t p, Vec3 s, Vec3 e) {
        if (marked[p]) {
            Solve r{false, false, 0, 0, 0, {0, 0, 0}};
            r.solved = intersectPolygon(copies[slot[p]], r.a, r.b, r.t, r.q.x, r.q.y, r.q.z, s.x,
                                        s.y, s.z, e.x, e.y, e.z);
            return r;
        }
        const Solve r = settledSolve(tr.mesh[p], tr.settling.order[p], s, e);
        if (r.mayTurn) found.push_back(p);
        return r;
    };
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r) {
            if (!reaching[static_cast<std::size_t>(width) * static_cast<std::size_t>(r) +
                          static_cast<std::size_t>(c)])
                continue;
            tracePixel(tr, c, r, solve);
            if (!found.empty()) return found;
        }
    return found;
}

}  // namespace

ReplayCount traceRaysAnyScene(PolygonList& mesh, const CubeLevels& levels,
                              const TextureSet& textures, ColorBuffer& color, DepthBuffer& depth,
                              const Scene& scene, const ProgressReport& report, WorkerPool& pool) {
    const Camera camera = cameraFor(scene);
    Tracing tr{mesh,
               levels,
               textures,
               color,
               depth,
               scene,
               camera,
               ShadingView{camera.eye, scene.sun, scene.width},
               settle(mesh, pool),
               static_cast<std::uint32_t>(mesh.size())};
    std::vector<std::uint32_t> turning = traceAll(tr, report, pool);
    std::vector<std::uint8_t> marked(mesh.size(), 0);
    ReplayCount count;
    while (!turning.empty()) {
        for (std::uint32_t p : turning) marked[p] = 1;
        std::vector<std::uint32_t> all;
        for (std::uint32_t p = 0; p < tr.count; ++p)
            if (marked[p]) all.push_back(p);
        const std::vector<std::uint8_t> reaching = pixelsReaching(tr, marked, pool);
        count.polygons = all.size();
        count.pixels = static_cast<std::size_t>(std::count(reaching.begin(), reaching.end(), 1));
        ++count.rounds;
        turning = replay(tr, all, marked, reaching);
    }
    fillSkyDepthsFast(depth, pictureSize(scene), pool);
    return count;
}

}  // namespace fastroute
