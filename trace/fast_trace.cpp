// The tracing stage on all cores, giving the same bits as the literal
// single-threaded walk through the cube levels.
//
// Why the results cannot change:
// - The nearest hit is the least (t, index) over the accepted candidates and a
//   shadow only asks whether any blocker exists, so the order in which
//   candidates are examined is free (but see the rotations below).
// - A polygon can only be accepted when the line meets its own box. Every cube
//   that encloses a polygon contains its box, and the slab test is monotone in
//   the box (same start, same divisor, rounding is monotone), so when no
//   direction component is zero a line that meets a polygon's box meets all
//   its cubes: the polygons whose boxes the line meets are the same whether
//   they are found through the cube levels or through any other tree of boxes
//   built by exact min and max. We use a spatial tree, which a line crosses
//   in far fewer tests; a line with a zero component takes the cube walk.
// - A subtree is skipped only when its whole extent along the line lies beyond
//   the best hit so far, or behind the shadow ray's start, by a margin far
//   above the rounding of t.
// - Vertex rotations: a polygon whose first pass fails for want of a pivot is
//   rotated once, up front, exactly as its first solve would rotate it; from
//   then on its solves take pass 0 along one axis order, the same for every
//   line, so the workers share the mesh read only. A line parallel to a
//   polygon up to rounding can rotate it again, and that changes the last bits
//   of its later solves, so the order of the calls matters for such polygons.
//   They are found up front (rotation_risk.cpp). Where only primary rays can
//   do it, the changes are replayed there and each solve takes the order of
//   its pixel. Pixels whose rays meet a polygon that a shadow ray may rotate
//   are traced after all others, one by one in the literal order, with the
//   literal solves of those polygons on the stored mesh.
#include <algorithm>
#include <utility>
#include <cmath>
#include <array>
#include <atomic>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <mutex>

#include "common/parallel.h"
#include "trace/fast_trace.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LANDSCAPE_SSE2 1
#endif

namespace {

constexpr float PruneMargin = 1e-3f;

}  // namespace

void settleRotations(PolygonList& mesh) {
    for (Polygon& polygon : mesh) {
        for (int pass = 0; pass < 3 && firstSolvableOrder(edgesOf(polygon)) < 0; ++pass)
            rotateVertices(polygon);
    }
}

namespace {

// Exact min and max: a node's box is the union of its children's boxes.
struct Box {
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY,
          minZ = INFINITY, maxZ = -INFINITY;
    void add(const Box& b) {
        minX = std::min(minX, b.minX);
        maxX = std::max(maxX, b.maxX);
        minY = std::min(minY, b.minY);
        maxY = std::max(maxY, b.maxY);
        minZ = std::min(minZ, b.minZ);
        maxZ = std::max(maxZ, b.maxZ);
    }
};

struct BuildItem {
    float centre[3];
    std::uint32_t index;
    Box box;
};

// Splits items[begin, end) at the middle of the widest extent of the centres,
// or at the median where that leaves one side with less than a quarter (which
// keeps the tree shallow). The split only shapes the tree, never a result.
std::size_t split(std::vector<BuildItem>& items, std::size_t begin, std::size_t end) {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = begin; i < end; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], items[i].centre[k]);
            hi[k] = std::max(hi[k], items[i].centre[k]);
        }
    int widest = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[widest] - lo[widest]) widest = k;
    const float middle = (lo[widest] + hi[widest]) / 2;
    const auto at = std::partition(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                   items.begin() + static_cast<std::ptrdiff_t>(end),
                                   [&](const BuildItem& item) { return item.centre[widest] < middle; });
    const auto mid = static_cast<std::size_t>(at - items.begin());
    const std::size_t quarter = (end - begin) / 4;
    if (mid - begin > quarter && end - mid > quarter) return mid;
    const std::size_t median = begin + (end - begin) / 2;
    std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(begin),
                     items.begin() + static_cast<std::ptrdiff_t>(median),
                     items.begin() + static_cast<std::ptrdiff_t>(end),
                     [widest](const BuildItem& a, const BuildItem& b) {
                         if (a.centre[widest] != b.centre[widest])
                             return a.centre[widest] < b.centre[widest];
                         return a.index < b.index;
                     });
    return median;
}

// Builds the subtree over items[begin, end); gives its child code and box.
std::int32_t buildTree(std::vector<FastNode>& nodes, std::vector<BuildItem>& items,
                       std::size_t begin, std::size_t end, Box& box) {
    if (end - begin == 1) {
        box = items[begin].box;
        return ~static_cast<std::int32_t>(items[begin].index);
    }
    // Up to four groups: the items themselves, or two halves split again.
    std::size_t bounds[5];
    int groups = 0;
    bounds[0] = begin;
    if (end - begin <= 4) {
        for (std::size_t i = begin + 1; i <= end; ++i) bounds[++groups] = i;
    } else {
        const std::size_t mid = split(items, begin, end);
        for (const auto& [from, to] : {std::pair{begin, mid}, std::pair{mid, end}}) {
            if (to - from >= 2) bounds[++groups] = split(items, from, to);
            bounds[++groups] = to;
        }
    }
    const auto at = static_cast<std::int32_t>(nodes.size());
    nodes.emplace_back();
    FastNode node{};
    node.count = groups;
    box = Box{};
    for (int g = 0; g < groups; ++g) {
        Box child;
        node.child[g] = buildTree(nodes, items, bounds[g], bounds[g + 1], child);
        node.minX[g] = child.minX;
        node.maxX[g] = child.maxX;
        node.minY[g] = child.minY;
        node.maxY[g] = child.maxY;
        node.minZ[g] = child.minZ;
        node.maxZ[g] = child.maxZ;
        box.add(child);
    }
    nodes[static_cast<std::size_t>(at)] = node;
    return at;
}

std::vector<FastNode> buildTreeOver(const PolygonList& mesh,
                                    const std::vector<std::uint32_t>& indices) {
    std::vector<FastNode> nodes;
    if (indices.empty()) return nodes;
    std::vector<BuildItem> items;
    items.reserve(indices.size());
    for (std::uint32_t i : indices) {
        const Polygon& p = mesh[i];
        items.push_back({{(p.minX + p.maxX) / 2, (p.minY + p.maxY) / 2, (p.minZ + p.maxZ) / 2},
                         i,
                         {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ}});
    }
    nodes.reserve(indices.size() / 2 + 1);
    if (items.size() == 1) {
        // The root is always a node, so that a lone polygon has a box too.
        FastNode root{};
        root.count = 1;
        const Polygon& p = mesh[items[0].index];
        root.minX[0] = p.minX;
        root.maxX[0] = p.maxX;
        root.minY[0] = p.minY;
        root.maxY[0] = p.maxY;
        root.minZ[0] = p.minZ;
        root.maxZ[0] = p.maxZ;
        root.child[0] = ~static_cast<std::int32_t>(items[0].index);
        nodes.push_back(root);
    } else {
        Box all;
        buildTree(nodes, items, 0, items.size(), all);
    }
    return nodes;
}

}  // namespace

FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels,
                           RotationPlan rotations) {
    FastScene scene;
    scene.rotations = std::move(rotations);
    const std::vector<std::uint8_t>& mayRotate = scene.rotations.inOrder;
    scene.levels = &levels;
    scene.mesh = &mesh;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    std::vector<std::uint32_t> all(mesh.size()), rotating;
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        all[i] = static_cast<std::uint32_t>(i);
        if (i < mayRotate.size() && mayRotate[i]) rotating.push_back(static_cast<std::uint32_t>(i));
    }
    scene.nodes = buildTreeOver(mesh, all);
    scene.rotating = buildTreeOver(mesh, rotating);

    scene.solvers.resize(mesh.size());
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const PolygonEdges g = edgesOf(mesh[i]);
        FastSolver& s = scene.solvers[i];
        s.v0 = {g.v0.x, g.v0.y, g.v0.z};
        s.e1 = {g.e1.x, g.e1.y, g.e1.z};
        s.e2 = {g.e2.x, g.e2.y, g.e2.z};
        const int k = firstSolvableOrder(g);
        s.usable = k >= 0;
        if (s.usable) {
            const int pa = AxisOrders[k][0], qa = AxisOrders[k][1], ra = AxisOrders[k][2];
            s.p = static_cast<std::uint8_t>(pa);
            s.q = static_cast<std::uint8_t>(qa);
            s.r = static_cast<std::uint8_t>(ra);
            s.c = s.e1[pa] * s.e2[qa] - s.e2[pa] * s.e1[qa];
            s.gr = s.e1[pa] * s.e2[ra] - s.e2[pa] * s.e1[ra];
        }
        s.mayRotate = i < mayRotate.size() && mayRotate[i];
        const auto& start = scene.rotations.start;
        s.replayed = i + 1 < start.size() && start[i + 1] > start[i];
    }
    return scene;
}

namespace {

struct Ray {
    Vec3 start;
    Vec3 end;
    Vec3 dir;
};

Ray makeRay(Vec3 start, Vec3 end) {
    return {start, end, {end.x - start.x, end.y - start.y, end.z - start.z}};
}

// The slab test of four consecutive boxes at once, lane for lane the same
// operations as the scalar test; returns a bit per box that the line meets
// and each box's entry and exit parameter.
int slab4(const FastNode& b, const Ray& ray, float nearOut[4], float farOut[4]) {
#if LANDSCAPE_SSE2
    const __m128 ax = _mm_set1_ps(ray.start.x), ay = _mm_set1_ps(ray.start.y),
                 az = _mm_set1_ps(ray.start.z);
    const __m128 dx = _mm_set1_ps(ray.dir.x), dy = _mm_set1_ps(ray.dir.y),
                 dz = _mm_set1_ps(ray.dir.z);
    const __m128 tx1 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.minX), ax), dx);
    const __m128 tx2 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.maxX), ax), dx);
    const __m128 ty1 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.minY), ay), dy);
    const __m128 ty2 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.maxY), ay), dy);
    const __m128 tz1 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.minZ), az), dz);
    const __m128 tz2 = _mm_div_ps(_mm_sub_ps(_mm_load_ps(b.maxZ), az), dz);
    // _mm_min_ps(a, b) is "a < b ? a : b" and _mm_max_ps(a, b) "a > b ? a : b":
    // exactly minOf and maxOf, NaN operands included.
    const __m128 near1 = _mm_max_ps(_mm_min_ps(tx1, tx2), _mm_min_ps(ty1, ty2));
    const __m128 far1 = _mm_min_ps(_mm_max_ps(tx1, tx2), _mm_max_ps(ty1, ty2));
    const __m128 near2 = _mm_max_ps(near1, _mm_min_ps(tz1, tz2));
    const __m128 far2 = _mm_min_ps(far1, _mm_max_ps(tz1, tz2));
    const __m128 miss = _mm_or_ps(_mm_cmpgt_ps(near1, far1), _mm_cmpgt_ps(near2, far2));
    _mm_storeu_ps(nearOut, near2);
    _mm_storeu_ps(farOut, far2);
    return ~_mm_movemask_ps(miss) & ((1 << b.count) - 1);
#else
    int hits = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const int i = lane;
        const float tx1 = (b.minX[i] - ray.start.x) / ray.dir.x;
        const float tx2 = (b.maxX[i] - ray.start.x) / ray.dir.x;
        const float ty1 = (b.minY[i] - ray.start.y) / ray.dir.y;
        const float ty2 = (b.maxY[i] - ray.start.y) / ray.dir.y;
        const float tz1 = (b.minZ[i] - ray.start.z) / ray.dir.z;
        const float tz2 = (b.maxZ[i] - ray.start.z) / ray.dir.z;
        const float near1 = maxOf(minOf(tx1, tx2), minOf(ty1, ty2));
        const float far1 = minOf(maxOf(tx1, tx2), maxOf(ty1, ty2));
        const float near2 = maxOf(near1, minOf(tz1, tz2));
        const float far2 = minOf(far1, maxOf(tz1, tz2));
        nearOut[lane] = near2;
        farOut[lane] = far2;
        if (!(near1 > far1) && !(near2 > far2)) hits |= 1 << lane;
    }
    return hits & ((1 << b.count) - 1);
#endif
}

struct Solution {
    float a, b, t;
    Vec3 q;
};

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

// The elimination along the polygon's settled axis order, the same operations
// in the same order as the literal attempt. A zero pivot of this line's own
// takes the full procedure on a private copy: it then succeeds in pass 0
// with a later order, as the literal walk's would. A replayed polygon takes
// the full procedure in the order it has at this pixel.
bool solveFast(const FastScene& scene, std::uint32_t index, const Ray& ray, std::uint32_t pixel,
               bool shadow, Solution& out) {
    const FastSolver& s = scene.solvers[index];
    const float sv[3] = {ray.start.x, ray.start.y, ray.start.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    if (s.usable && !s.replayed) {
        const int p = s.p, q = s.q, r = s.r;
        const float e1p = s.e1[p];
        const float eq = e1p * d[q] - d[p] * s.e1[q];
        const float er = e1p * d[r] - d[p] * s.e1[r];
        const float h = eq * s.gr - s.c * er;
        if (h != 0) {
            const float w[3] = {sv[0] - s.v0[0], sv[1] - s.v0[1], sv[2] - s.v0[2]};
            const float bq = e1p * w[q] - s.e1[q] * w[p];
            const float fr = e1p * w[r] - s.e1[r] * w[p];
            const float t = (s.c * fr - s.gr * bq) / h;
            float qv[3];
            qv[p] = sv[p] + t * d[p];
            qv[q] = sv[q] + t * d[q];
            qv[r] = sv[r] + t * d[r];
            const float b = (bq + eq * t) / s.c;
            const float a = ((qv[p] - s.v0[p]) - s.e2[p] * b) / e1p;
            out = {a, b, t, {qv[0], qv[1], qv[2]}};
            return true;
        }
    }
    Polygon copy = s.replayed ? orderAt(scene, index, pixel, shadow) : (*scene.mesh)[index];
    return intersectPolygon(copy, out.a, out.b, out.t, out.q.x, out.q.y, out.q.z, ray.start.x,
                            ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z);
}

// Offers the polygons of a tree whose own box the line meets (all of the
// walk's candidates among them that could be accepted), nearest subtree
// first, leaving out subtrees for which skip(near, far) says that nothing in
// them can matter. leaf(p) returns false to stop.
template <class Skip, class Leaf>
void visitBoxHits(const FastScene& scene, const std::vector<FastNode>& nodes, const Ray& ray,
                  Skip&& skip, Leaf&& leaf) {
    if (nodes.empty()) return;
    if (ray.dir.x == 0 || ray.dir.y == 0 || ray.dir.z == 0) {
        // The trees' shortcut needs finite slab parameters: take the cube walk
        // and the polygon's own box test. Either tree's polygons are offered,
        // the caller tells them apart.
        walkCandidates(*scene.levels, scene.count, ray.start, ray.end, [&](std::uint32_t p) {
            return !lineHitsCube(boxOf((*scene.mesh)[p]), ray.start, ray.end) || leaf(p);
        });
        return;
    }
    struct Entry {
        std::int32_t node;
        float nearT;
    };
    Entry stack[256];  // the tree is at most about 40 levels deep
    int top = 0;
    stack[top++] = {0, -INFINITY};
    float nearT[4], farT[4];
    while (top > 0) {
        const Entry entry = stack[--top];
        if (skip(entry.nearT, INFINITY)) continue;
        const FastNode& node = nodes[static_cast<std::size_t>(entry.node)];
        const int hits = slab4(node, ray, nearT, farT);
        Entry inner[4];
        int innerCount = 0;
        for (int lane = 0; lane < node.count; ++lane) {
            if (!(hits >> lane & 1) || skip(nearT[lane], farT[lane])) continue;
            const std::int32_t child = node.child[lane];
            if (child < 0) {
                if (!leaf(static_cast<std::uint32_t>(~child))) return;
                continue;
            }
            int at = innerCount++;
            while (at > 0 && inner[at - 1].nearT < nearT[lane]) {
                inner[at] = inner[at - 1];
                --at;
            }
            inner[at] = {child, nearT[lane]};
        }
        for (int i = 0; i < innerCount; ++i) stack[top++] = inner[i];
    }
}

bool accepted(const Solution& s) { return s.a >= 0 && s.b >= 0 && s.a + s.b <= 1; }

struct Best {
    float t = 1000.0f;
    std::uint32_t index = 0;
    Vec3 q{0, 0, 0};

    // The literal walk keeps the first of equal t in index order: the least
    // (t, index) over all accepted candidates below the start value 1000.
    void offer(const Solution& s, std::uint32_t p) {
        if (!accepted(s) || !(s.t > 0)) return;
        if (s.t < t || (s.t == t && p < index)) {
            t = s.t;
            index = p;
            q = s.q;
        }
    }
};

Best nearestSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel) {
    Best best;
    const auto skip = [&](float nearT, float farT) {
        return nearT > best.t + PruneMargin * (1.0f + best.t) || farT < -PruneMargin;
    };
    visitBoxHits(scene, scene.nodes, ray, skip, [&](std::uint32_t p) {
        Solution s;
        if (!scene.solvers[p].mayRotate && solveFast(scene, p, ray, pixel, false, s))
            best.offer(s, p);
        return true;
    });
    return best;
}

std::optional<NearestHit> toNearestHit(const Best& best) {
    if (!(best.t < 999)) return std::nullopt;
    return NearestHit{best.t, best.q, static_cast<std::uint16_t>(best.index)};
}

// Whether a polygon p with first <= p < last that does not rotate again
// blocks the shadow ray.
bool settledBlockerBetween(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                           std::uint32_t pixel, std::uint32_t first, std::uint32_t last) {
    bool blocked = false;
    const auto skip = [](float, float farT) { return farT < -PruneMargin; };
    visitBoxHits(scene, scene.nodes, ray, skip, [&](std::uint32_t p) {
        if (p == hitPolygon || p < first || p >= last || scene.solvers[p].mayRotate) return true;
        Solution s;
        if (solveFast(scene, p, ray, pixel, true, s) && accepted(s) && s.t > 0) {
            blocked = true;
            return false;
        }
        return true;
    });
    return blocked;
}

// Whether the line meets the box of a polygon that may rotate again.
bool meetsRotating(const FastScene& scene, const Ray& ray) {
    bool met = false;
    visitBoxHits(scene, scene.rotating, ray, [](float, float) { return false; },
                 [&](std::uint32_t p) {
                     met = scene.solvers[p].mayRotate;
                     return !met;
                 });
    return met;
}

bool solveLiteral(Polygon& polygon, const Ray& ray, Solution& s) {
    return intersectPolygon(polygon, s.a, s.b, s.t, s.q.x, s.q.y, s.q.z, ray.start.x, ray.start.y,
                            ray.start.z, ray.end.x, ray.end.y, ray.end.z);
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
        visitBoxHits(scene, scene.rotating, ray, [](float, float) { return false; },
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

}  // namespace

std::optional<NearestHit> findNearestHitFast(const FastScene& scene, Vec3 start, Vec3 end,
                                             std::uint32_t pixel) {
    return toNearestHit(nearestSettled(scene, makeRay(start, end), pixel));
}

bool testShadowFast(const FastScene& scene, Vec3 hitPoint, std::uint16_t hitPolygon,
                    std::uint32_t pixel) {
    const Ray ray = makeRay(shadowRayStart(hitPoint), shadowRayEnd(hitPoint));
    return settledBlockerBetween(scene, ray, hitPolygon, pixel, 0, scene.count);
}

void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, int workers) {
    settleRotations(mesh);
    const FastScene scene = prepareFastScene(mesh, levels, planRotations(mesh, workers));

    // All cores: every pixel whose rays meet no polygon that may rotate again.
    std::vector<std::uint8_t> inOrder(PixelCount, 0);
    std::atomic<int> nextColumn{0};
    parallelFor(workers, workers, [&](int, int) {
        for (int c = nextColumn++; c < ImageWidth; c = nextColumn++) {
            for (int r = 0; r < ImageHeight; ++r) {
                const auto pixel = static_cast<std::uint32_t>(ImageHeight * c + r);
                const Ray primary = makeRay(EyePoint, primaryRayEnd(c, r));
                if (meetsRotating(scene, primary)) {
                    inOrder[ImageHeight * c + r] = 1;
                    continue;
                }
                const std::optional<NearestHit> hit =
                    toNearestHit(nearestSettled(scene, primary, pixel));
                if (!hit) {
                    writeSky(c, r, color, depth);
                    continue;
                }
                const Ray shadow =
                    makeRay(shadowRayStart(hit->hitPoint), shadowRayEnd(hit->hitPoint));
                if (meetsRotating(scene, shadow)) {
                    inOrder[ImageHeight * c + r] = 1;
                    continue;
                }
                const bool inShadow =
                    settledBlockerBetween(scene, shadow, hit->polygon, pixel, 0, scene.count);
                writeSurface(*hit, inShadow, c, r, mesh, textures, color, depth);
            }
        }
    });

    // Then the rest, one by one in the literal order, with the progress lines.
    std::vector<std::uint32_t> scratch;
    scratch.reserve(mesh.size());
    int progress = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        for (int r = 0; r < ImageHeight; ++r)
            if (inOrder[ImageHeight * c + r])
                tracePixelInOrder(scene, mesh, textures, c, r, scratch, color, depth);
        reportProgress(c, progress);
    }
    fillSkyDepths(depth);
}

void traceRays(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
               ColorBuffer& color, DepthBuffer& depth) {
    traceRaysFast(mesh, levels, textures, color, depth, workerCount());
}
