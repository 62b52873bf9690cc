// Tracing any scene on all cores: settle the mesh, trace every pixel on its
// own with the settled solves, then replay in the literal order the pixels
// that reach a polygon whose vertex order a line could change (any_scene.h).

#include "trace/fast/any_scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "spatial/box_tree.h"
#include "trace/camera.h"
#include "trace/fast/route.h"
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

// Whether a line that meets the settled polygon's box, from `eye` or (when
// eye is null) along `along`, could find the third pivot of its solvable
// order zero. Float rounding makes that pivot zero only where the line's
// direction is within about 20 float epsilons (relative to the edges' shape)
// of the polygon's plane; the test keeps a margin of some hundred times that.
bool mayTurnFor(const Polygon& polygon, int order, const Vec3* eye, Vec3 along) {
    if (order < 0) return false;
    const PolygonEdges g = edgesOf(polygon);
    const double e1[3] = {g.e1.x, g.e1.y, g.e1.z}, e2[3] = {g.e2.x, g.e2.y, g.e2.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const auto length = [](const double(&v)[3]) {
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    const double area = length(n), pivot = std::fabs(e1[AxisOrders[order][0]]);
    if (!(area > 0) || !(pivot > 0)) return true;
    const double margin = 1e-4 * length(e1) * length(e1) * length(e2) / (area * pivot);
    const double unit[3] = {n[0] / area, n[1] / area, n[2] / area};
    const auto along3 = [&](double x, double y, double z) {
        return x * unit[0] + y * unit[1] + z * unit[2];
    };
    if (eye == nullptr) {
        const double d[3] = {along.x, along.y, along.z};
        const double cosine = std::fabs(along3(d[0], d[1], d[2])) / length(d);
        // The shadow rays' directions differ from the sun's by their ends' rounding.
        return cosine <= margin + 1e-4;
    }
    // Every point P of the box: (P - eye) . n is the eye's distance from the
    // plane give or take the box's extent along n.
    const double v0[3] = {g.v0.x, g.v0.y, g.v0.z};
    const double fromEye = along3(v0[0] - eye->x, v0[1] - eye->y, v0[2] - eye->z);
    double extent = 0, farthest = 0;
    for (int k = 0; k < 8; ++k) {
        const double c[3] = {k & 1 ? polygon.maxX + 0.001 : polygon.minX - 0.001,
                             k & 2 ? polygon.maxY + 0.001 : polygon.minY - 0.001,
                             k & 4 ? polygon.maxZ + 0.001 : polygon.minZ - 0.001};
        extent = std::max(extent, std::fabs(along3(c[0] - v0[0], c[1] - v0[1], c[2] - v0[2])));
        const double r[3] = {c[0] - eye->x, c[1] - eye->y, c[2] - eye->z};
        farthest = std::max(farthest, length(r));
    }
    return std::fabs(fromEye) - extent <= margin * farthest;
}

// What the searches walk: every polygon, and those whose order a primary or
// a shadow ray could change, which every line that meets their box solves.
struct Index {
    BoxTree all;
    BoxTree turnPrimary;
    BoxTree turnShadow;
};

Index indexFor(const PolygonList& mesh, const Settling& settling, const Scene& scene, Vec3 eye,
               WorkerPool& pool) {
    Index index;
    index.all = buildBoxTree(mesh, scene.mapWidth - 1, scene.mapHeight - 1, pool);
    std::vector<std::vector<std::uint32_t>> primary(static_cast<std::size_t>(pool.size())),
        shadow(static_cast<std::size_t>(pool.size()));
    const int count = static_cast<int>(mesh.size());
    parallelForSlots(pool, count, std::max(1, count / 4096), [&](int slot, int begin, int end) {
        for (int p = begin; p < end; ++p) {
            const Polygon& polygon = mesh[static_cast<std::size_t>(p)];
            const int order = settling.order[static_cast<std::size_t>(p)];
            if (mayTurnFor(polygon, order, &eye, {}))
                primary[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(p));
            if (mayTurnFor(polygon, order, nullptr, scene.sun))
                shadow[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(p));
        }
    });
    const auto joined = [](std::vector<std::vector<std::uint32_t>>& parts) {
        std::vector<std::uint32_t> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    index.turnPrimary = buildBoxTree(mesh, joined(primary), pool);
    index.turnShadow = buildBoxTree(mesh, joined(shadow), pool);
    return index;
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
    Index index;
};

// Solves every polygon of the tree whose box the line meets (on the whole
// line), for what the solves record.
template <class SolveFn>
void touchAll(const BoxTree& tree, const Ray& ray, SolveFn&& solve) {
    visitBoxTree<false, false>(
        tree, ray.tree, -INFINITY, [] { return INFINITY; },
        [&](std::uint32_t p) {
            solve(p, ray.start, ray.end);
            return true;
        });
}

// The nearest hit through the box tree, nearest subtrees first and those
// beyond the best hit left out; lines the tree cannot take walk the cubes.
template <class SolveFn>
std::optional<NearestHit> nearestFast(const Tracing& tr, Vec3 start, Vec3 end, SolveFn&& solve) {
    const Ray ray = makeRay(start, end);
    if (!tr.index.all.usable || !ray.tree.usable)
        return nearestHit(tr.levels, tr.count, start, end, solve);
    Best best;
    visitBoxTree(
        tr.index.all, ray.tree, -PruneMargin, [&] { return nearLimitOf(best); },
        [&](std::uint32_t p) {
            const Solve r = solve(p, start, end);
            if (r.solved) best.offer(Solution{r.a, r.b, r.t, r.q}, p);
            return true;
        });
    touchAll(tr.index.turnPrimary, ray, solve);
    if (!(best.t < SkyLimit)) return std::nullopt;
    return NearestHit{best.t, best.q, best.index};
}

// Whether any polygon but the hit one blocks the sun, through the tree.
template <class SolveFn>
bool shadowFast(const Tracing& tr, Vec3 hitPoint, std::uint32_t hit, SolveFn&& solve) {
    const Vec3 start = shadowRayStart(hitPoint), end = shadowRayEnd(hitPoint, tr.scene.sun);
    const Ray ray = makeRay(start, end);
    if (!tr.index.all.usable || !ray.tree.usable)
        return inShadow(tr.levels, tr.count, hitPoint, hit, tr.scene.sun, solve);
    bool shadowed = false;
    visitBoxTree<false, false>(
        tr.index.all, ray.tree, -PruneMargin, [] { return INFINITY; },
        [&](std::uint32_t p) {
            if (p == hit) return true;
            const Solve r = solve(p, start, end);
            shadowed = r.solved && r.a >= 0.0f && r.b >= 0.0f && r.a + r.b <= 1.0f && r.t > 0.0f;
            return !shadowed;
        });
    touchAll(tr.index.turnShadow, ray, solve);
    return shadowed;
}

// Traces pixel (c, r) with solve and writes it: through the tree (Fast) or
// by the literal walk.
template <bool Fast, class SolveFn>
void tracePixel(Tracing& tr, int c, int r, SolveFn&& solve) {
    const Vec3 end = primaryEnd(tr.camera, c, r);
    const std::optional<NearestHit> nearest =
        Fast ? nearestFast(tr, tr.camera.eye, end, solve)
             : nearestHit(tr.levels, tr.count, tr.camera.eye, end, solve);
    if (!nearest) {
        writeSky(c, r, tr.color, tr.depth, tr.scene.width, tr.scene.height);
        return;
    }
    const bool shadowed = Fast ? shadowFast(tr, nearest->hitPoint, nearest->polygon, solve)
                               : inShadow(tr.levels, tr.count, nearest->hitPoint, nearest->polygon,
                                          tr.scene.sun, solve);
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
            for (int r = 0; r < height; ++r) tracePixel<true>(tr, c, r, solve);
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
                                         const BoxTree& markedTree, WorkerPool& pool) {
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
                const Vec3 eye = tr.camera.eye, to = primaryEnd(tr.camera, c, r);
                const Ray primary = makeRay(eye, to);
                if (tr.index.all.usable && primary.tree.usable) {
                    const std::optional<NearestHit> nearest =
                        nearestFast(tr, eye, to, [&](std::uint32_t p, Vec3 s, Vec3 e) {
                            return settledSolve(tr.mesh[p], tr.settling.order[p], s, e);
                        });
                    touchAll(markedTree, primary, solve);
                    if (!reaches && nearest) {
                        const Ray shadow = makeRay(shadowRayStart(nearest->hitPoint),
                                                   shadowRayEnd(nearest->hitPoint, tr.scene.sun));
                        if (shadow.tree.usable)
                            touchAll(markedTree, shadow, solve);
                        else
                            inShadow(tr.levels, tr.count, nearest->hitPoint, nearest->polygon,
                                     tr.scene.sun, solve);
                    }
                } else {
                    const std::optional<NearestHit> nearest =
                        nearestHit(tr.levels, tr.count, eye, to, solve);
                    if (!reaches && nearest)
                        inShadow(tr.levels, tr.count, nearest->hitPoint, nearest->polygon,
                                 tr.scene.sun, solve);
                }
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

// One pixel of the replay through the trees. Only a polygon's own solves
// change it, and the literal walk solves each polygon a line offers once:
// so the marked polygons whose box the primary line meets are each solved
// once with their own order, the rest settled, and the nearest taken over
// both. The shadow line's polygons are solved in index order up to the
// first that blocks, as the literal walk solves them.
template <class Stateful, class Settled>
void replayPixel(Tracing& tr, int c, int r, const std::vector<std::uint8_t>& marked,
                 const BoxTree& markedTree, Stateful&& stateful, Settled&& settled) {
    auto either = [&](std::uint32_t p, Vec3 s, Vec3 e) {
        return marked[p] ? stateful(p, s, e) : settled(p, s, e);
    };
    const Vec3 eye = tr.camera.eye, end = primaryEnd(tr.camera, c, r);
    const Ray primary = makeRay(eye, end);
    if (!tr.index.all.usable || !primary.tree.usable) {
        tracePixel<false>(tr, c, r, either);
        return;
    }
    std::vector<std::pair<std::uint32_t, Solve>> done;
    touchAll(markedTree, primary, [&](std::uint32_t p, Vec3 s, Vec3 e) {
        done.push_back({p, stateful(p, s, e)});
        return Solve{};
    });
    Best best;
    visitBoxTree(
        tr.index.all, primary.tree, -PruneMargin, [&] { return nearLimitOf(best); },
        [&](std::uint32_t p) {
            Solve solved{false, false, 0, 0, 0, {0, 0, 0}};
            if (marked[p]) {
                for (const auto& [q, result] : done)
                    if (q == p) solved = result;
            } else {
                solved = settled(p, eye, end);
            }
            if (solved.solved) best.offer(Solution{solved.a, solved.b, solved.t, solved.q}, p);
            return true;
        });
    if (!(best.t < SkyLimit)) {
        writeSky(c, r, tr.color, tr.depth, tr.scene.width, tr.scene.height);
        return;
    }
    const NearestHit nearest{best.t, best.q, best.index};
    const Vec3 start = shadowRayStart(nearest.hitPoint),
               to = shadowRayEnd(nearest.hitPoint, tr.scene.sun);
    const Ray shadow = makeRay(start, to);
    bool shadowed = false;
    if (!shadow.tree.usable) {
        shadowed =
            inShadow(tr.levels, tr.count, nearest.hitPoint, nearest.polygon, tr.scene.sun, either);
    } else {
        // Every marked polygon the line meets, and the others it meets ahead.
        std::vector<std::uint32_t> met;
        const auto collect = [&](std::uint32_t p) {
            met.push_back(p);
            return true;
        };
        visitBoxTree<false, false>(
            markedTree, shadow.tree, -INFINITY, [] { return INFINITY; }, collect);
        visitBoxTree<false, false>(
            tr.index.all, shadow.tree, -PruneMargin, [] { return INFINITY; }, collect);
        std::sort(met.begin(), met.end());
        met.erase(std::unique(met.begin(), met.end()), met.end());
        for (std::uint32_t p : met) {
            const Solve solved = either(p, start, to);
            if (solved.solved && solved.a >= 0.0f && solved.b >= 0.0f &&
                solved.a + solved.b <= 1.0f && solved.t > 0.0f && p != nearest.polygon) {
                shadowed = true;
                break;
            }
        }
    }
    writeSurface(nearest, shadowed, c, r, tr.mesh, tr.textures, tr.color, tr.depth, tr.view);
}

// Traces the marked pixels again in the literal order, the marked polygons
// with the literal solve on copies that start from their order before the
// picture. Gives the polygons newly found whose third pivot a solve made
// zero, or none when the replay was whole.
std::vector<std::uint32_t> replay(Tracing& tr, const std::vector<std::uint32_t>& turning,
                                  const std::vector<std::uint8_t>& marked,
                                  const BoxTree& markedTree,
                                  const std::vector<std::uint8_t>& reaching) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<Polygon> copies;
    std::vector<std::uint32_t> slot(tr.count, 0);
    for (std::uint32_t p : turning) {
        slot[p] = static_cast<std::uint32_t>(copies.size());
        copies.push_back(unsettled(tr.mesh[p], tr.settling.turns[p]));
    }
    std::vector<std::uint32_t> found;
    auto stateful = [&](std::uint32_t p, Vec3 s, Vec3 e) {
        Solve r{false, false, 0, 0, 0, {0, 0, 0}};
        r.solved = intersectPolygon(copies[slot[p]], r.a, r.b, r.t, r.q.x, r.q.y, r.q.z, s.x, s.y,
                                    s.z, e.x, e.y, e.z);
        return r;
    };
    auto settled = [&](std::uint32_t p, Vec3 s, Vec3 e) {
        const Solve r = settledSolve(tr.mesh[p], tr.settling.order[p], s, e);
        if (r.mayTurn) found.push_back(p);
        return r;
    };
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r) {
            if (!reaching[static_cast<std::size_t>(width) * static_cast<std::size_t>(r) +
                          static_cast<std::size_t>(c)])
                continue;
            replayPixel(tr, c, r, marked, markedTree, stateful, settled);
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
               static_cast<std::uint32_t>(mesh.size()),
               {}};
    tr.index = indexFor(mesh, tr.settling, scene, camera.eye, pool);
    std::vector<std::uint32_t> turning = traceAll(tr, report, pool);
    std::vector<std::uint8_t> marked(mesh.size(), 0);
    ReplayCount count;
    while (!turning.empty()) {
        for (std::uint32_t p : turning) marked[p] = 1;
        std::vector<std::uint32_t> all;
        for (std::uint32_t p = 0; p < tr.count; ++p)
            if (marked[p]) all.push_back(p);
        const BoxTree markedTree = buildBoxTree(mesh, all, pool);
        const std::vector<std::uint8_t> reaching = pixelsReaching(tr, marked, markedTree, pool);
        count.polygons = all.size();
        count.pixels = static_cast<std::size_t>(std::count(reaching.begin(), reaching.end(), 1));
        ++count.rounds;
        turning = replay(tr, all, marked, markedTree, reaching);
    }
    fillSkyDepthsFast(depth, pictureSize(scene), pool);
    return count;
}

}  // namespace fastroute
