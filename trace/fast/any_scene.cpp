// Tracing any scene on all cores: polygons made from the map as lines reach
// them, every pixel traced on its own with the settled solves, then the
// pixels that reach a polygon whose vertex order a line could change traced
// again in the literal order (any_scene.h).

#include "trace/fast/any_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "spatial/box_list.h"
#include "spatial/box_tree.h"
#include "spatial/pyramid.h"
#include "terrain/mesh.h"
#include "trace/camera.h"
#include "trace/fast/route.h"
#include "trace/fast/sky_depths.h"

namespace fastroute {
namespace {

// The mesh as the map and its index: cells through the pyramid, the border
// (the polygons after the cells', few) made once and kept in a tree.
struct Geometry {
    const FineHeightMap& map;
    HeightPyramid pyramid;
    std::uint32_t cellPolygons;
    std::uint32_t count;
    std::vector<Polygon> border;
    BoxList borderList;
};

Geometry geometryOf(const FineHeightMap& map, WorkerPool& pool) {
    Geometry g{map,
               buildHeightPyramid(map, pool),
               static_cast<std::uint32_t>(2 * static_cast<std::size_t>(map.width - 1) *
                                          static_cast<std::size_t>(map.height - 1)),
               static_cast<std::uint32_t>(meshPolygonCount(map.width, map.height)),
               {},
               {}};
    std::vector<std::uint32_t> ids;
    for (std::uint32_t p = g.cellPolygons; p < g.count; ++p) {
        g.border.push_back(fineMeshPolygon(map, p));
        ids.push_back(p);
    }
    g.borderList = buildBoxList(g.border, std::move(ids));
    return g;
}

// A polygon as settling leaves it: rotated as its first solve would rotate
// it, with its first solvable axis order (-1 when no pass can solve it: its
// solves give false and leave it as it was) and how many turns that took.
struct Settled {
    Polygon polygon;
    int order = -1;
    int turns = 0;
};

// Its shape alone (Shape), or the whole polygon as shading reads it.
template <bool Shape = true>
Settled settledPolygon(const Geometry& g, std::uint32_t p) {
    Settled s{p >= g.cellPolygons ? g.border[p - g.cellPolygons]
              : Shape             ? fineCellShape(g.map, g.pyramid.xs, g.pyramid.zs, p)
                                  : fineMeshPolygon(g.map, p)};
    for (; s.turns < 3; ++s.turns) {
        s.order = firstSolvableOrder(edgesOf(s.polygon));
        if (s.order >= 0) break;
        rotateVertices(s.polygon);
    }
    // Three rotations bring the first order back.
    s.turns %= 3;
    return s;
}

// Offers leaf(p) every polygon whose box the line from start towards end
// may meet with exit at least farLimit and entry at most nearLimit(), the
// cells' nearest first, leaving out the blocks of cells that keep(level, i,
// j) turns down; leaf returns false to stop.
template <class NearLimit, class Leaf, class Keep = AllBlocks>
bool visitPolygons(const Geometry& g, Vec3 start, Vec3 end, double farLimit, NearLimit&& nearLimit,
                   Leaf&& leaf, Keep&& keep = {}) {
    PaddedLine line = paddedLineOf(start, end);
    const PaddedLine borderLine = line;
    narrowToCells(line);
    const auto cellsZ = static_cast<std::uint32_t>(g.pyramid.cellsZ);
    const bool whole = visitCells(
        g.pyramid, g.map, line, farLimit, nearLimit,
        [&](int i, int j) {
            const std::uint32_t first =
                2 * (static_cast<std::uint32_t>(i) * cellsZ + static_cast<std::uint32_t>(j));
            return leaf(first) && leaf(first + 1);
        },
        keep);
    return whole && visitBoxList(g.borderList, borderLine, farLimit, nearLimit,
                                 [&](std::uint32_t p, std::uint32_t) { return leaf(p); });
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
    const auto corner = [&](int k) {
        return std::array<double, 3>{k & 1 ? polygon.maxX + 0.001 : polygon.minX - 0.001,
                                     k & 2 ? polygon.maxY + 0.001 : polygon.minY - 0.001,
                                     k & 4 ? polygon.maxZ + 0.001 : polygon.minZ - 0.001};
    };
    double extent = 0;
    for (int k = 0; k < 8; ++k) {
        const auto c = corner(k);
        extent = std::max(extent, std::fabs(along3(c[0] - v0[0], c[1] - v0[1], c[2] - v0[2])));
    }
    // Most polygons are far from it: no corner lies farther from the eye
    // than vertex 0 and the box's diagonal together.
    const double toV0[3] = {v0[0] - eye->x, v0[1] - eye->y, v0[2] - eye->z};
    const auto low = corner(0), high = corner(7);
    const double diagonal[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    const double beyond = (length(toV0) + length(diagonal)) * (1 + 1e-9);
    if (std::fabs(fromEye) - extent > margin * beyond) return false;
    double farthest = 0;
    for (int k = 0; k < 8; ++k) {
        const auto c = corner(k);
        const double r[3] = {c[0] - eye->x, c[1] - eye->y, c[2] - eye->z};
        farthest = std::max(farthest, length(r));
    }
    return std::fabs(fromEye) - extent <= margin * farthest;
}

// Whether mayTurnFor is surely false, for a primary line from the eye and for
// a shadow line along the sun: a bound in float without square roots that
// most polygons, far from either, pass, and the exact test for the rest.
// Both sides of mayTurnFor's tests times the normal's length, with the
// lengths and the eye's distance to the farthest corner bounded from above
// by sums of magnitudes, and the float rounding (below 2^-20 of those sums)
// by a factor of two and a term of 10^-5.
struct Steady {
    bool primary = false, shadow = false;
};

Steady steadyFor(const Polygon& polygon, int order, Vec3 eye, Vec3 sun) {
    if (order < 0) return {true, true};
    const PolygonEdges g = edgesOf(polygon);
    const float e1[3] = {g.e1.x, g.e1.y, g.e1.z}, e2[3] = {g.e2.x, g.e2.y, g.e2.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    const auto sum = [](const float(&v)[3]) {
        return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
    };
    const auto dot = [](const float(&a)[3], const float(&b)[3]) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const float pivot = std::fabs(e1[AxisOrders[order][0]]);
    if (!(pivot > 0)) return {};
    const float base = 1e-4f * dot(e1, e1) * sum(e2) / pivot, normal = sum(n);
    const float w[3] = {g.v0.x - eye.x, g.v0.y - eye.y, g.v0.z - eye.z};
    const float diagonal[3] = {polygon.maxX - polygon.minX + 0.002f,
                               polygon.maxY - polygon.minY + 0.002f,
                               polygon.maxZ - polygon.minZ + 0.002f};
    const float extent = std::fabs(n[0]) * diagonal[0] + std::fabs(n[1]) * diagonal[1] +
                         std::fabs(n[2]) * diagonal[2];
    const float reach = sum(w) + sum(diagonal);
    Steady steady;
    steady.primary = std::fabs(dot(n, w)) - extent - 1e-5f * normal * reach > 2 * base * reach;
    const float d[3] = {sun.x, sun.y, sun.z};
    steady.shadow =
        std::fabs(dot(n, d)) - 1e-5f * normal * sum(d) > 2 * (base + 1e-4f * normal) * sum(d);
    return steady;
}

// Some polygons picked out of the mesh, settled, and two trees over them
// whose items are their places here: the box tree for the lines it takes,
// the list's for the rest.
struct Picked {
    std::vector<std::uint32_t> ids;  // increasing
    std::vector<Settled> polygons;
    BoxList list;
    PolygonList shapes;
    BoxTree tree;
};

Picked pickedOf(const Geometry& g, std::vector<std::uint32_t> ids, WorkerPool& pool) {
    Picked picked;
    std::vector<Polygon> boxes;
    std::vector<std::uint32_t> places;
    for (std::uint32_t p : ids) {
        places.push_back(static_cast<std::uint32_t>(picked.polygons.size()));
        picked.polygons.push_back(settledPolygon(g, p));
        boxes.push_back(picked.polygons.back().polygon);
    }
    picked.list = buildBoxList(boxes, std::move(places));
    picked.shapes.assign(boxes.begin(), boxes.end());
    // In the list's order, which groups them by place.
    picked.tree = buildBoxTree(picked.shapes, picked.list.ids, pool);
    picked.ids = std::move(ids);
    return picked;
}

// Where p is among the picked, or -1.
int placeOf(const Picked& picked, std::uint32_t p) {
    const auto at = std::lower_bound(picked.ids.begin(), picked.ids.end(), p);
    return at != picked.ids.end() && *at == p ? static_cast<int>(at - picked.ids.begin()) : -1;
}

// Solves every picked polygon whose box the whole line may meet.
template <class SolveFn>
void touchAll(const Picked& picked, Vec3 start, Vec3 end, SolveFn&& solve) {
    if (picked.ids.empty()) return;
    const auto touch = [&](std::uint32_t place) {
        solve(picked.ids[place], picked.polygons[place], start, end);
        return true;
    };
    const Ray ray = makeRay(start, end);
    if (picked.tree.usable && ray.tree.usable) {
        visitBoxTree<false, false>(
            picked.tree, ray.tree, -INFINITY, [] { return INFINITY; }, touch);
        return;
    }
    visitBoxList(
        picked.list, paddedLineOf(start, end), -INFINITY, [] { return INFINITY; },
        [&](std::uint32_t place, std::uint32_t) { return touch(place); });
}

// The polygons whose order a primary or a shadow ray could change, which
// every line that may meet their box solves.
struct Turning {
    Picked primary;
    Picked shadow;
};

Turning turningOf(const Geometry& g, const Scene& scene, Vec3 eye, WorkerPool& pool) {
    std::vector<std::vector<std::uint32_t>> primary(static_cast<std::size_t>(pool.size())),
        shadow(static_cast<std::size_t>(pool.size()));
    const auto count = static_cast<int>(g.count);
    parallelForSlots(pool, count, std::max(1, count / 4096), [&](int slot, int begin, int end) {
        for (int p = begin; p < end; ++p) {
            const Settled s = settledPolygon(g, static_cast<std::uint32_t>(p));
            const Steady steady = steadyFor(s.polygon, s.order, eye, scene.sun);
            if (!steady.primary && mayTurnFor(s.polygon, s.order, &eye, {}))
                primary[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(p));
            if (!steady.shadow && mayTurnFor(s.polygon, s.order, nullptr, scene.sun))
                shadow[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(p));
        }
    });
    const auto joined = [](std::vector<std::vector<std::uint32_t>>& parts) {
        std::vector<std::uint32_t> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    return {pickedOf(g, joined(primary), pool), pickedOf(g, joined(shadow), pool)};
}

// A pixel's nearest polygon as the settled solves find it, or none (sky).
constexpr std::uint32_t NoPolygon = UINT32_MAX;

struct Tracing {
    const Geometry& geometry;
    const TextureSet& textures;
    ColorBuffer& color;
    DepthBuffer& depth;
    const Scene& scene;
    Camera camera;
    ShadingView view;
    Turning turning;
    std::vector<std::uint32_t> nearestPolygons;  // per pixel, row by row
};

Solve settledSolveOf(const Settled& settled, Vec3 s, Vec3 e) {
    return settledSolve(settled.polygon, settled.order, s, e);
}

// The nearest hit, nearest blocks first and those beyond the best hit left
// out; every polygon whose order a primary line could change is solved too.
template <class SolveFn>
std::optional<NearestHit> nearestFast(const Tracing& tr, Vec3 start, Vec3 end, SolveFn&& solve) {
    Best best;
    visitPolygons(
        tr.geometry, start, end, -PruneMargin, [&] { return double{nearLimitOf(best)}; },
        [&](std::uint32_t p) {
            const Solve r = solve(p, settledPolygon(tr.geometry, p), start, end);
            if (r.solved) best.offer(Solution{r.a, r.b, r.t, r.q}, p);
            return true;
        });
    touchAll(tr.turning.primary, start, end, solve);
    if (!(best.t < SkyLimit)) return std::nullopt;
    return NearestHit{best.t, best.q, best.index};
}

bool blocks(const Solve& r, std::uint32_t p, std::uint32_t hit) {
    return r.solved && r.a >= 0.0f && r.b >= 0.0f && r.a + r.b <= 1.0f && r.t > 0.0f && p != hit;
}

// Whether any polygon but the hit one blocks the sun.
template <class SolveFn>
bool shadowFast(const Tracing& tr, Vec3 hitPoint, std::uint32_t hit, SolveFn&& solve) {
    const Vec3 start = shadowRayStart(hitPoint), end = shadowRayEnd(hitPoint, tr.scene.sun);
    bool shadowed = false;
    visitPolygons(
        tr.geometry, start, end, -PruneMargin, [] { return INFINITY; },
        [&](std::uint32_t p) {
            if (p == hit) return true;
            shadowed = blocks(solve(p, settledPolygon(tr.geometry, p), start, end), p, hit);
            return !shadowed;
        });
    touchAll(tr.turning.shadow, start, end, solve);
    return shadowed;
}

void tracePixel(Tracing& tr, int c, int r, auto&& solve) {
    const std::optional<NearestHit> nearest =
        nearestFast(tr, tr.camera.eye, primaryEnd(tr.camera, c, r), solve);
    tr.nearestPolygons[static_cast<std::size_t>(tr.scene.width) * static_cast<std::size_t>(r) +
                       static_cast<std::size_t>(c)] = nearest ? nearest->polygon : NoPolygon;
    if (!nearest) {
        writeSky(c, r, tr.color, tr.depth, tr.scene.width, tr.scene.height);
        return;
    }
    const bool shadowed = shadowFast(tr, nearest->hitPoint, nearest->polygon, solve);
    writeSurface(*nearest, shadowed, c, r,
                 settledPolygon<false>(tr.geometry, nearest->polygon).polygon, tr.textures,
                 tr.color, tr.depth, tr.view);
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
        auto solve = [&](std::uint32_t p, const Settled& polygon, Vec3 s, Vec3 e) {
            const Solve r = settledSolveOf(polygon, s, e);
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

// The pixels whose rays, as the settled solves trace them, reach a marked
// polygon (the line meets its box where the walk offers it).
std::vector<std::uint8_t> pixelsReaching(const Tracing& tr, const Picked& marked,
                                         WorkerPool& pool) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<std::uint8_t> reaching(static_cast<std::size_t>(width) * height, 0);
    parallelForSlots(pool, width, std::min(width, 8 * pool.size()), [&](int, int begin, int end) {
        for (int c = begin; c < end; ++c)
            for (int r = 0; r < height; ++r) {
                bool reaches = false;
                auto touch = [&](std::uint32_t, const Settled& polygon, Vec3 s, Vec3 e) {
                    if (lineHitsCube(boxOf(polygon.polygon), s, e)) reaches = true;
                    return Solve{};
                };
                const Vec3 eye = tr.camera.eye, to = primaryEnd(tr.camera, c, r);
                touchAll(marked, eye, to, touch);
                const std::size_t at =
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(r) +
                    static_cast<std::size_t>(c);
                // The hit point is its polygon's solve, made again.
                const std::uint32_t hit = tr.nearestPolygons[at];
                if (!reaches && hit != NoPolygon) {
                    const Vec3 q = settledSolveOf(settledPolygon(tr.geometry, hit), eye, to).q;
                    touchAll(marked, shadowRayStart(q), shadowRayEnd(q, tr.scene.sun), touch);
                }
                if (reaches) reaching[at] = 1;
            }
    });
    return reaching;
}

// The polygon as it was before the picture: settling undone.
Polygon unsettled(const Settled& settled) {
    Polygon p = settled.polygon;
    for (int k = settled.turns; k % 3 != 0; ++k) rotateVertices(p);
    return p;
}

// Whether the shadow line from start to `to` of a pixel whose nearest
// polygon is `hit` is blocked, as the literal walk finds it: it solves in
// index order up to the first polygon that blocks, and only the marked
// polygons' solves change anything. So the first of the others that blocks
// is found (blocks of cells that cannot hold one before it left out, every
// polygon before it solved), then the marked ones before it are solved in
// order.
template <class Stateful, class SettledFn>
bool blockedInOrder(const Tracing& tr, const Picked& marked, Vec3 start, Vec3 to, std::uint32_t hit,
                    Stateful&& stateful, SettledFn&& settled) {
    const Geometry& g = tr.geometry;
    std::uint32_t first = UINT32_MAX;
    const auto settledBlocker = [&](std::uint32_t p) {
        if (p < first && placeOf(marked, p) < 0 &&
            blocks(settled(p, settledPolygon(g, p), start, to), p, hit))
            first = p;
        return true;
    };
    // A block's first polygon is that of its first column's first cell.
    const auto cellsZ = static_cast<std::uint64_t>(g.pyramid.cellsZ);
    visitPolygons(
        g, start, to, -PruneMargin, [] { return INFINITY; }, settledBlocker,
        [&](int level, int i, int j) {
            return 2 * ((static_cast<std::uint64_t>(i) << level) * cellsZ +
                        (static_cast<std::uint64_t>(j) << level)) <
                   first;
        });
    for (std::uint32_t p : marked.ids) {
        if (p >= first) break;
        if (blocks(stateful(p, start, to), p, hit)) return true;
    }
    return first != UINT32_MAX;
}

// A pixel of the replay between its passes.
struct Replayed {
    int column, row;
    Best unmarked;  // the nearest hit among the polygons not marked
    bool hit = false, shadowKnown = false, shadowed = false;
    NearestHit nearest{};
};

// The settled solve, noting the polygons whose third pivot it finds zero.
auto notingSolve(std::vector<std::uint32_t>& found) {
    return [&found](std::uint32_t p, const Settled& polygon, Vec3 s, Vec3 e) {
        const Solve r = settledSolveOf(polygon, s, e);
        if (r.mayTurn) found.push_back(p);
        return r;
    };
}

// Traces the marked pixels again as the literal walk would, the marked
// polygons with the literal solve on copies that start from their order
// before the picture, in the literal order. Only those solves depend on the
// order, so the rest goes on the pool's threads: first each pixel's nearest
// hit among the unmarked polygons; then, in order, the marked polygons'
// solves and the shadow lines that meet one of them; then the other shadow
// lines and the shading. Gives the polygons newly found whose third pivot a
// solve made zero, or none when the replay was whole.
std::vector<std::uint32_t> replay(Tracing& tr, const Picked& marked,
                                  const std::vector<std::uint8_t>& reaching, WorkerPool& pool) {
    const int width = tr.scene.width, height = tr.scene.height;
    std::vector<Replayed> pixels;
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r)
            if (reaching[static_cast<std::size_t>(width) * static_cast<std::size_t>(r) +
                         static_cast<std::size_t>(c)])
                pixels.push_back({c, r, {}});
    const int count = static_cast<int>(pixels.size());
    const int parts = std::max(1, std::min(count, 8 * pool.size()));
    std::vector<std::vector<std::uint32_t>> found(static_cast<std::size_t>(pool.size()) + 1);
    const Vec3 eye = tr.camera.eye;
    parallelForSlots(pool, count, parts, [&](int slot, int begin, int end) {
        auto settled = notingSolve(found[static_cast<std::size_t>(slot)]);
        for (int i = begin; i < end; ++i) {
            Replayed& pixel = pixels[static_cast<std::size_t>(i)];
            const Vec3 to = primaryEnd(tr.camera, pixel.column, pixel.row);
            visitPolygons(
                tr.geometry, eye, to, -PruneMargin,
                [&] { return double{nearLimitOf(pixel.unmarked)}; },
                [&](std::uint32_t p) {
                    if (placeOf(marked, p) >= 0) return true;
                    const Solve r = settled(p, settledPolygon(tr.geometry, p), eye, to);
                    if (r.solved) pixel.unmarked.offer(Solution{r.a, r.b, r.t, r.q}, p);
                    return true;
                });
        }
    });
    std::vector<Polygon> copies;
    for (std::uint32_t p : marked.ids)
        copies.push_back(unsettled(settledPolygon<false>(tr.geometry, p)));
    auto stateful = [&](std::uint32_t p, Vec3 s, Vec3 e) {
        Solve r{false, false, 0, 0, 0, {0, 0, 0}};
        Polygon& copy = copies[static_cast<std::size_t>(placeOf(marked, p))];
        r.solved = intersectPolygon(copy, r.a, r.b, r.t, r.q.x, r.q.y, r.q.z, s.x, s.y, s.z, e.x,
                                    e.y, e.z);
        return r;
    };
    auto inOrder = notingSolve(found.back());
    for (Replayed& pixel : pixels) {
        // The literal walk solves each polygon a line offers once.
        const Vec3 to = primaryEnd(tr.camera, pixel.column, pixel.row);
        Best best = pixel.unmarked;
        touchAll(marked, eye, to, [&](std::uint32_t p, const Settled&, Vec3 s, Vec3 e) {
            const Solve r = stateful(p, s, e);
            if (r.solved) best.offer(Solution{r.a, r.b, r.t, r.q}, p);
            return Solve{};
        });
        pixel.hit = best.t < SkyLimit;
        if (!pixel.hit) continue;
        pixel.nearest = {best.t, best.q, best.index};
        const Vec3 start = shadowRayStart(best.q), end = shadowRayEnd(best.q, tr.scene.sun);
        touchAll(marked, start, end, [&](std::uint32_t, const Settled&, Vec3, Vec3) {
            pixel.shadowKnown = true;
            return Solve{};
        });
        if (pixel.shadowKnown)
            pixel.shadowed = blockedInOrder(tr, marked, start, end, best.index, stateful, inOrder);
    }
    parallelForSlots(pool, count, parts, [&](int slot, int begin, int end) {
        auto settled = notingSolve(found[static_cast<std::size_t>(slot)]);
        for (int i = begin; i < end; ++i) {
            const Replayed& pixel = pixels[static_cast<std::size_t>(i)];
            if (!pixel.hit) {
                writeSky(pixel.column, pixel.row, tr.color, tr.depth, width, height);
                continue;
            }
            const bool shadowed = pixel.shadowKnown ? pixel.shadowed
                                                    : shadowFast(tr, pixel.nearest.hitPoint,
                                                                 pixel.nearest.polygon, settled);
            writeSurface(pixel.nearest, shadowed, pixel.column, pixel.row,
                         settledPolygon<false>(tr.geometry, pixel.nearest.polygon).polygon,
                         tr.textures, tr.color, tr.depth, tr.view);
        }
    });
    std::vector<std::uint32_t> all;
    for (const auto& part : found) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

ReplayCount traceRaysAnyScene(const FineHeightMap& map, const TextureSet& textures,
                              ColorBuffer& color, DepthBuffer& depth, const Scene& scene,
                              const ProgressReport& report, WorkerPool& pool) {
    const Camera camera = cameraFor(scene);
    const Geometry geometry = geometryOf(map, pool);
    Tracing tr{geometry,
               textures,
               color,
               depth,
               scene,
               camera,
               ShadingView{camera.eye, scene.sun, scene.width},
               turningOf(geometry, scene, camera.eye, pool),
               std::vector<std::uint32_t>(static_cast<std::size_t>(pixelCount(scene)))};
    std::vector<std::uint32_t> turning = traceAll(tr, report, pool);
    std::vector<std::uint32_t> all;
    ReplayCount count;
    while (!turning.empty()) {
        all.insert(all.end(), turning.begin(), turning.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        const Picked marked = pickedOf(geometry, all, pool);
        const std::vector<std::uint8_t> reaching = pixelsReaching(tr, marked, pool);
        count.polygons = all.size();
        count.pixels = static_cast<std::size_t>(std::count(reaching.begin(), reaching.end(), 1));
        ++count.rounds;
        turning = replay(tr, marked, reaching, pool);
    }
    fillSkyDepthsFast(depth, pictureSize(scene), pool);
    return count;
}

}  // namespace fastroute
