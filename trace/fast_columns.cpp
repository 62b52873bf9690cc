// The primary rays of one picture column all start at the eye and end on the
// vertical line x = Xc, z = 80: the x and z components of their start and
// direction are the same floats, so the literal box test's x and z slabs
// give every row of the column the same parameters. A column therefore
// gathers once the polygons that its ground track meets, with those exact
// parameters, in order of entry; each row then only divides for the height
// slab, four polygons at a time.
//
// Why the results cannot change:
// - The ground-track walk of the tree (laneHits without the height axis)
//   meets every lane that any row's full test meets, so every polygon whose
//   own box a row's line meets is gathered.
// - With the finite parameters of these lines (boxes within the tree's bound,
//   no zero direction component), the literal test hits exactly when the
//   greatest entry of the three slabs is at most their least exit; for a
//   descending line the height slab's entry is (maxY - Sy) / Dy and its exit
//   (minY - Sy) / Dy. Those are computed here with the same operands, so the
//   box test of each row is the literal one, bit for bit.
// - A row skips the polygons whose ground entry lies beyond its best hit's
//   limit (nearLimitOf) and those whose ground exit lies behind the start by
//   the margin: their own boxes' entry (exit) is at least (at most) that, so
//   the rule of fast_trace.cpp skips them too.
// - A row skips the leading polygons that it passes above: a hit needs the
//   height entry at most the ground exit f, fl((maxY - Sy) / Dy) <= f, and
//   for f > 0 that needs Dy <= (maxY - Sy) / f up to the quotient's rounding
//   (a relative 2^-24); reach[] holds the running maximum of that bound,
//   widened far beyond the rounding.
// - Polygons that may rotate again are kept apart: a row whose line meets
//   one of their boxes (the same exact test) is traced in order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "spatial/lanes.h"
#include "trace/fast_route.h"

namespace fastroute {
namespace {

struct Slabs {
    float near, far;
};

// The ground slabs of the polygon's box, as the literal test computes them.
Slabs groundSlabs(const Polygon& p, const Ray& ray) {
    const float tx1 = (p.minX - ray.start.x) / ray.dir.x, tx2 = (p.maxX - ray.start.x) / ray.dir.x;
    const float tz1 = (p.minZ - ray.start.z) / ray.dir.z, tz2 = (p.maxZ - ray.start.z) / ray.dir.z;
    return {std::max(std::min(tx1, tx2), std::min(tz1, tz2)),
            std::min(std::max(tx1, tx2), std::max(tz1, tz2))};
}

// Whether the descending line meets the box whose ground slabs are given:
// lo and hi are minY - Sy and maxY - Sy.
bool meetsBox(float near, float far, float lo, float hi, float dy) {
    return hi / dy <= far && near <= lo / dy;
}

}  // namespace

// The walk leaves the list in rough order only: the candidates go into
// buckets by a monotone function of near, two per bucket on average, and each
// bucket is sorted by insertion, which gives the same order as sorting the
// whole list (the polygons differ, so the order is strict).
void sortByEntry(std::vector<Candidate>& found, std::vector<Candidate>& sorted,
                 std::vector<std::uint32_t>& bucket) {
    const std::size_t n = found.size();
    if (n < 2) return;
    float lo = found[0].near, hi = found[0].near;
    for (const Candidate& c : found) {
        lo = std::min(lo, c.near);
        hi = std::max(hi, c.near);
    }
    const auto before = [](const Candidate& a, const Candidate& b) {
        return a.near < b.near || (a.near == b.near && a.polygon < b.polygon);
    };
    // All at one entry, or a span beyond the float range: no buckets.
    if (!(hi > lo) || !std::isfinite(hi - lo)) {
        std::sort(found.begin(), found.end(), before);
        return;
    }
    const std::size_t buckets = n / 2 + 1;
    const float scale = static_cast<float>(buckets - 1) / (hi - lo);
    const auto bucketOf = [&](float near) {
        return std::min(static_cast<std::size_t>((near - lo) * scale), buckets - 1);
    };
    bucket.assign(buckets + 1, 0);
    for (const Candidate& c : found) ++bucket[bucketOf(c.near) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) bucket[b] += bucket[b - 1];
    sorted.resize(n);
    for (const Candidate& c : found) sorted[bucket[bucketOf(c.near)]++] = c;
    // bucket[b] is now the end of bucket b and the start of bucket b + 1.
    for (std::size_t b = 0, first = 0; b < buckets; first = bucket[b++])
        for (std::size_t k = first + 1; k < bucket[b]; ++k) {
            const Candidate c = sorted[k];
            std::size_t at = k;
            for (; at > first && before(c, sorted[at - 1]); --at) sorted[at] = sorted[at - 1];
            sorted[at] = c;
        }
    found.swap(sorted);
}

void reserveColumn(ColumnCandidates& column, std::size_t count) {
    const std::size_t padded = count + 8;
    for (auto* v : {&column.near, &column.far, &column.lo, &column.hi}) v->reserve(padded);
    column.polygon.reserve(padded);
    column.reach.reserve(padded);
    column.found.reserve(padded);
    column.sorted.reserve(padded);
    column.bucket.reserve(padded);
    column.rotating.reserve(padded);
}

bool gatherColumn(const FastScene& scene, const Ray& ray, ColumnCandidates& column) {
    column.usable = false;
    column.count = 0;
    column.from = 0;
    column.lastDy = -INFINITY;
    column.rotating.clear();
    if (!scene.all.usable || !ray.tree.usable || !(ray.dir.y < 0)) return false;
    std::vector<Candidate>& found = column.found;
    found.clear();
    bool finite = true;
    visitBoxTree<true>(
        scene.all, ray.tree, -PruneMargin, [] { return INFINITY; },
        [&](std::uint32_t p) {
            const Polygon& polygon = (*scene.mesh)[p];
            const Slabs g = groundSlabs(polygon, ray);
            finite = finite && std::isfinite(g.near) && std::isfinite(g.far);
            if (g.near > g.far || g.far < -PruneMargin) return true;
            const Candidate c{g.near, g.far, polygon.minY - ray.start.y, polygon.maxY - ray.start.y,
                              p};
            if (scene.solvers[p].mayRotate)
                column.rotating.push_back(c);
            else
                found.push_back(c);
            return true;
        });
    if (!finite) return false;
    sortByEntry(found, column.sorted, column.bucket);
    const std::size_t n = found.size(), padded = (n + 3) / 4 * 4 + 4;
    column.near.assign(padded, INFINITY);
    column.far.assign(padded, -INFINITY);
    column.lo.assign(padded, 0);
    column.hi.assign(padded, 0);
    column.polygon.assign(padded, 0);
    column.reach.assign(padded, INFINITY);
    double reach = -INFINITY;
    for (std::size_t k = 0; k < n; ++k) {
        const Candidate& c = found[k];
        column.near[k] = c.near;
        column.far[k] = c.far;
        column.lo[k] = c.lo;
        column.hi[k] = c.hi;
        column.polygon[k] = c.polygon;
        const double bound = c.far > 0 ? static_cast<double>(c.hi) / c.far : INFINITY;
        reach = std::max(reach, bound + 1e-5 * std::fabs(bound) + 1e-30);
        column.reach[k] = reach;
    }
    column.count = n;
    column.usable = true;
    return true;
}

bool columnMeetsRotating(const ColumnCandidates& column, const Ray& ray) {
    for (const Candidate& c : column.rotating)
        if (meetsBox(c.near, c.far, c.lo, c.hi, ray.dir.y)) return true;
    return false;
}

Best nearestInColumn(const FastScene& scene, ColumnCandidates& column, const Ray& ray,
                     std::uint32_t pixel) {
    Best best;
    const float dy = ray.dir.y;
    // Rows go up the column, and a shallower line passes above more.
    if (dy < column.lastDy) column.from = 0;
    column.lastDy = dy;
    while (column.from < column.count && column.reach[column.from] < dy) ++column.from;
    float limit = nearLimitOf(best);
    const Lanes dyL = splatLanes(dy);
    for (std::size_t k = column.from / 4 * 4; k < column.count; k += 4) {
        if (column.near[k] > limit) break;
        const Lanes near = loadLanes(&column.near[k]);
        int met = notGreaterMask(loadLanes(&column.hi[k]) / dyL, loadLanes(&column.far[k])) &
                  notGreaterMask(near, loadLanes(&column.lo[k]) / dyL) &
                  notGreaterMask(near, splatLanes(limit));
        for (; met != 0; met &= met - 1) {
            const std::size_t j =
                k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(met)));
            if (column.near[j] > limit) continue;
            const std::uint32_t p = column.polygon[j];
            Solution s;
            if (solveFast(scene, p, ray, pixel, false, s) && best.improves(s, p)) {
                best.take(s, p);
                limit = nearLimitOf(best);
            }
        }
    }
    return best;
}

}  // namespace fastroute
