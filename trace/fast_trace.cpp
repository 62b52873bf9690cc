// The tracing stage on all cores, giving the same bits as the literal
// single-threaded walk.
//
// Why the results cannot change:
// - The nearest hit is the least (t, index) over the accepted candidates and a
//   shadow only asks whether any blocker exists, so the order in which
//   candidates are examined is free.
// - Cubes are still tested with the same slab arithmetic, so the candidate set
//   is the same; a cube is skipped only when its whole extent along the line
//   lies beyond the best hit so far (or behind the shadow ray's start) by a
//   margin far above the rounding of t.
// - Vertex rotations are settled once before tracing: a polygon whose first
//   pass fails for want of a pivot is rotated exactly as its first solve would
//   rotate it, and from then on every solve of it succeeds in pass 0 along the
//   same axis order, so the mesh can be shared read-only by the workers. A ray
//   that meets a zero pivot of its own (a line parallel to the plane) falls
//   back to the full procedure on a private copy of the polygon.
#include <algorithm>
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

float axis(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

}  // namespace

void settleRotations(PolygonList& mesh) {
    for (Polygon& polygon : mesh) {
        for (int pass = 0; pass < 3; ++pass) {
            const Vec3 v0{polygon.posX[0], polygon.posY[0], polygon.posZ[0]};
            const Vec3 e1{polygon.posX[1] - v0.x, polygon.posY[1] - v0.y, polygon.posZ[1] - v0.z};
            const Vec3 e2{polygon.posX[2] - v0.x, polygon.posY[2] - v0.y, polygon.posZ[2] - v0.z};
            bool solvable = false;
            for (const auto& order : AxisOrders) {
                const float e1p = axis(e1, order[0]);
                const float c = e1p * axis(e2, order[1]) - axis(e2, order[0]) * axis(e1, order[1]);
                if (e1p != 0 && c != 0) solvable = true;
            }
            if (solvable) break;
            rotateVertices(polygon);
        }
    }
}

FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels) {
    FastScene scene;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    const auto fill = [](FastBoxes& boxes, std::size_t count, auto&& boxOf) {
        const std::size_t padded = (count + 3) / 4 * 4 + 4;
        for (auto* v : {&boxes.minX, &boxes.maxX, &boxes.minY, &boxes.maxY, &boxes.minZ, &boxes.maxZ})
            v->assign(padded, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            const std::array<float, 6> b = boxOf(i);
            boxes.minX[i] = b[0];
            boxes.maxX[i] = b[1];
            boxes.minY[i] = b[2];
            boxes.maxY[i] = b[3];
            boxes.minZ[i] = b[4];
            boxes.maxZ[i] = b[5];
        }
    };
    fill(scene.polygons, mesh.size(), [&](std::size_t i) {
        const Polygon& p = mesh[i];
        return std::array<float, 6>{p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ};
    });
    for (int k = 0; k < 5; ++k) {
        const auto& level = levels[k];
        scene.levelSize[k] = static_cast<std::uint32_t>(level.size());
        // A catch-all cube becomes an unbounded box, which every line with
        // finite direction components meets, as the flag says.
        fill(scene.cubes[k], level.size(), [&](std::size_t i) {
            const Cube& c = level[i];
            if (c.alwaysHit)
                return std::array<float, 6>{-INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY};
            return std::array<float, 6>{c.minX, c.maxX, c.minY, c.maxY, c.minZ, c.maxZ};
        });
    }

    scene.solvers.resize(mesh.size());
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const Polygon& p = mesh[i];
        FastSolver& s = scene.solvers[i];
        s.v0 = {p.posX[0], p.posY[0], p.posZ[0]};
        const Vec3 e1{p.posX[1] - s.v0[0], p.posY[1] - s.v0[1], p.posZ[1] - s.v0[2]};
        const Vec3 e2{p.posX[2] - s.v0[0], p.posY[2] - s.v0[1], p.posZ[2] - s.v0[2]};
        s.e1 = {e1.x, e1.y, e1.z};
        s.e2 = {e2.x, e2.y, e2.z};
        s.usable = false;
        for (const auto& order : AxisOrders) {
            const int pa = order[0], qa = order[1], ra = order[2];
            const float c = s.e1[pa] * s.e2[qa] - s.e2[pa] * s.e1[qa];
            if (s.e1[pa] == 0 || c == 0) continue;
            s.p = static_cast<std::uint8_t>(pa);
            s.q = static_cast<std::uint8_t>(qa);
            s.r = static_cast<std::uint8_t>(ra);
            s.c = c;
            s.gr = s.e1[pa] * s.e2[ra] - s.e2[pa] * s.e1[ra];
            s.usable = true;
            break;
        }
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
int slab4(const FastBoxes& b, std::size_t first, const Ray& ray, float nearOut[4],
          float farOut[4]) {
#if LANDSCAPE_SSE2
    const __m128 ax = _mm_set1_ps(ray.start.x), ay = _mm_set1_ps(ray.start.y),
                 az = _mm_set1_ps(ray.start.z);
    const __m128 dx = _mm_set1_ps(ray.dir.x), dy = _mm_set1_ps(ray.dir.y),
                 dz = _mm_set1_ps(ray.dir.z);
    const __m128 tx1 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.minX[first]), ax), dx);
    const __m128 tx2 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.maxX[first]), ax), dx);
    const __m128 ty1 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.minY[first]), ay), dy);
    const __m128 ty2 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.maxY[first]), ay), dy);
    const __m128 tz1 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.minZ[first]), az), dz);
    const __m128 tz2 = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(&b.maxZ[first]), az), dz);
    // _mm_min_ps(a, b) is "a < b ? a : b" and _mm_max_ps(a, b) "a > b ? a : b":
    // exactly minOf and maxOf, NaN operands included.
    const __m128 near1 = _mm_max_ps(_mm_min_ps(tx1, tx2), _mm_min_ps(ty1, ty2));
    const __m128 far1 = _mm_min_ps(_mm_max_ps(tx1, tx2), _mm_max_ps(ty1, ty2));
    const __m128 near2 = _mm_max_ps(near1, _mm_min_ps(tz1, tz2));
    const __m128 far2 = _mm_min_ps(far1, _mm_max_ps(tz1, tz2));
    const __m128 miss = _mm_or_ps(_mm_cmpgt_ps(near1, far1), _mm_cmpgt_ps(near2, far2));
    _mm_storeu_ps(nearOut, near2);
    _mm_storeu_ps(farOut, far2);
    return ~_mm_movemask_ps(miss) & 15;
#else
    int hits = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const std::size_t i = first + lane;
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
    return hits;
#endif
}

struct Solution {
    float a, b, t;
    Vec3 q;
};

// The elimination along the polygon's settled axis order, the same operations
// in the same order as the literal attempt.
bool solveFast(const FastSolver& s, const Ray& ray, PolygonList& mesh, std::uint32_t index,
               Solution& out) {
    const float sv[3] = {ray.start.x, ray.start.y, ray.start.z};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    if (s.usable) {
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
    Polygon copy = mesh[index];
    return intersectPolygon(copy, out.a, out.b, out.t, out.q.x, out.q.y, out.q.z, ray.start.x,
                            ray.start.y, ray.start.z, ray.end.x, ray.end.y, ray.end.z);
}

struct Node {
    int level;  // 1..5 for cubes, 6 for the root
    std::uint32_t index;
    float nearT;
};

// Visits the candidates of the line's walk, nearest cube first, skipping a
// cube when skip(near, far) says nothing in it can matter. leaf(p) handles a
// polygon whose own box the line meets and returns false to stop.
template <class Skip, class Leaf>
void walkNearestFirst(const FastScene& scene, const Ray& ray, Skip&& skip, Leaf&& leaf) {
    if (scene.count == 0) return;
    Node stack[256];
    int top = 0;
    stack[top++] = Node{6, 0, -INFINITY};
    float nearT[4], farT[4];
    while (top > 0) {
        const Node node = stack[--top];
        if (node.level <= 5 && skip(node.nearT, INFINITY)) continue;
        if (node.level == 1) {
            const std::uint32_t first = node.index * 4;
            const int hits = slab4(scene.polygons, first, ray, nearT, farT);
            for (int lane = 0; lane < 4; ++lane) {
                const std::uint32_t p = first + lane;
                if (p >= scene.count || !(hits >> lane & 1)) continue;
                if (skip(nearT[lane], farT[lane])) continue;
                if (!leaf(p)) return;
            }
            continue;
        }
        const int childLevel = node.level - 1;
        const FastBoxes& boxes = scene.cubes[childLevel - 1];
        const std::uint32_t childCount = scene.levelSize[childLevel - 1];
        const std::uint32_t childSpan = 1u << (2 * childLevel);
        std::uint32_t firstChild = 0, lastChild = childCount;
        if (node.level <= 5) {
            firstChild = node.index * 4;
            lastChild = std::min(firstChild + 4, childCount);
        }
        // Children that the line meets, to be pushed farthest first.
        Node found[64];
        int nFound = 0;
        for (std::uint32_t group = firstChild; group < lastChild; group += 4) {
            const int hits = slab4(boxes, group, ray, nearT, farT);
            for (int lane = 0; lane < 4; ++lane) {
                const std::uint32_t c = group + lane;
                if (c >= lastChild || c * childSpan >= scene.count) continue;
                if (!(hits >> lane & 1) || skip(nearT[lane], farT[lane])) continue;
                int at = nFound++;
                while (at > 0 && found[at - 1].nearT < nearT[lane]) {
                    found[at] = found[at - 1];
                    --at;
                }
                found[at] = {childLevel, c, nearT[lane]};
            }
            if (nFound > 60) break;  // cannot happen: at most 49 children
        }
        for (int i = 0; i < nFound; ++i) stack[top++] = found[i];
    }
}

struct Best {
    float t = 1000.0f;
    std::uint32_t index = 0;
    Vec3 q{0, 0, 0};
    bool any = false;
};

bool accepted(const Solution& s) { return s.a >= 0 && s.b >= 0 && s.a + s.b <= 1; }

}  // namespace

std::optional<NearestHit> findNearestHitFast(const FastScene& scene, PolygonList& mesh, Vec3 start,
                                             Vec3 end) {
    const Ray ray = makeRay(start, end);
    Best best;
    const auto skip = [&](float nearT, float farT) {
        return nearT > best.t + PruneMargin * (1.0f + best.t) || farT < -PruneMargin;
    };
    walkNearestFirst(scene, ray, skip, [&](std::uint32_t p) {
        Solution s;
        if (!solveFast(scene.solvers[p], ray, mesh, p, s)) return true;
        if (!accepted(s) || !(s.t > 0)) return true;
        if (s.t < best.t || (s.t == best.t && best.any && p < best.index)) {
            best.t = s.t;
            best.index = p;
            best.q = s.q;
            best.any = true;
        }
        return true;
    });
    if (!(best.t < 999)) return std::nullopt;
    return NearestHit{best.t, best.q, static_cast<std::uint16_t>(best.index)};
}

bool testShadowFast(const FastScene& scene, PolygonList& mesh, Vec3 hitPoint,
                    std::uint16_t hitPolygon) {
    const Ray ray = makeRay(shadowRayStart(hitPoint), shadowRayEnd(hitPoint));
    bool blocked = false;
    const auto skip = [](float, float farT) { return farT < -PruneMargin; };
    walkNearestFirst(scene, ray, skip, [&](std::uint32_t p) {
        if (p == hitPolygon) return true;
        Solution s;
        if (!solveFast(scene.solvers[p], ray, mesh, p, s)) return true;
        if (accepted(s) && s.t > 0) {
            blocked = true;
            return false;
        }
        return true;
    });
    return blocked;
}

void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, int workers) {
    settleRotations(mesh);
    const FastScene scene = prepareFastScene(mesh, levels);

    std::atomic<int> nextColumn{0};
    std::mutex progressLock;
    std::array<bool, ImageWidth> done{};
    int frontier = 0;
    int progress = 0;

    const auto work = [&](int, int) {
        for (int c = nextColumn++; c < ImageWidth; c = nextColumn++) {
            for (int r = 0; r < ImageHeight; ++r) {
                const std::optional<NearestHit> hit =
                    findNearestHitFast(scene, mesh, EyePoint, primaryRayEnd(c, r));
                if (!hit) {
                    writeSky(c, r, color, depth);
                    continue;
                }
                const bool shadow = testShadowFast(scene, mesh, hit->hitPoint, hit->polygon);
                writeSurface(*hit, shadow, c, r, mesh, textures, color, depth);
            }
            // Progress lines follow the columns in order, whichever worker
            // finishes a column first.
            const std::lock_guard<std::mutex> lock(progressLock);
            done[c] = true;
            while (frontier < ImageWidth && done[frontier]) reportProgress(frontier++, progress);
        }
    };
    parallelFor(workers, workers, work);
    fillSkyDepths(depth);
}

void traceRays(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
               ColorBuffer& color, DepthBuffer& depth) {
    traceRaysFast(mesh, levels, textures, color, depth, workerCount());
}
