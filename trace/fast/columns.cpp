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
//   the tree walk's rule (fast_trace.h) skips them too.
// - A row skips the leading polygons that it passes above: a hit needs the
//   height entry at most the ground exit f, fl((maxY - Sy) / Dy) <= f, and
//   for f > 0 that needs Dy <= (maxY - Sy) / f up to the quotient's rounding
//   (a relative 2^-24); reach[] holds the running maximum of that bound,
//   widened far beyond the rounding.
// - Polygons that may rotate again are kept apart: a row whose line meets
//   one of their boxes (the same exact test) is traced in order.
// - The solves of four candidates run at once (SolveGroup): per lane the same
//   IEEE single operations on the same operands as eliminateAlong's, whose
//   steps (trace/elimination.h) are written once for floats and lanes; what
//   does not depend on the row is computed once per column, by those steps. A
//   lane with a zero last pivot, or whose polygon is unusable or replayed,
//   takes solveFast alone. The best hit is the least (t, index), whatever
//   order the candidates are offered in.
#include "trace/fast/columns.h"

#include <bit>
#include <cmath>

#include "trace/fast/searches.h"

namespace fastroute {
namespace {

// The axis after each in the solve's orders (p, q, r) of AxisOrders.
constexpr int NextAxis[3] = {1, 2, 0};

// Lane `lane` of the group for the candidate polygon along the column's lines:
// the same operations as eliminateAlong's on the same operands, those that
// do not depend on the row.
void prepareSolve(const FastScene& scene, std::uint32_t polygon, const float (&start)[3],
                  const float (&fixed)[3], SolveGroup& group, int lane) {
    const FastSolver& s = scene.solvers[polygon];
    if (!s.usable || s.replayed) return;
    // Where the height axis (1) falls in each order.
    constexpr float Unit[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    const int p = s.p, q = NextAxis[p], r = NextAxis[q];
    const float w[3] = {start[0] - s.v0[0], start[1] - s.v0[1], start[2] - s.v0[2]};
    const StartTerms<float> terms =
        startTerms(s.e1[p], s.e1[q], s.e1[r], s.c, s.gr, w[p], w[q], w[r]);
    using G = SolveGroup;
    const auto set = [&](G::Field f, float v) { group.field[f][lane] = v; };
    set(G::E1p, s.e1[p]);
    set(G::E1q, s.e1[q]);
    set(G::E1r, s.e1[r]);
    set(G::E2p, s.e2[p]);
    set(G::V0p, s.v0[p]);
    set(G::C, s.c);
    set(G::Gr, s.gr);
    set(G::Bq, terms.bq);
    set(G::Numerator, terms.numerator);
    set(G::Sp, start[p]);
    set(G::Sq, start[q]);
    set(G::Sr, start[r]);
    set(G::Dp, fixed[p]);
    set(G::Dq, fixed[q]);
    set(G::Dr, fixed[r]);
    set(G::Up, Unit[p][0]);
    set(G::Uq, Unit[p][1]);
    set(G::Ur, Unit[p][2]);
    group.p[lane] = static_cast<std::uint8_t>(p);
    group.quick |= 1 << lane;
}

// Fills the group of the column's candidates k to k + 3.
void fillGroup(const FastScene& scene, const ColumnCandidates& column, std::size_t k,
               SolveGroup& group) {
    const float start[3] = {column.start.x, column.start.y, column.start.z};
    const float fixed[3] = {column.fixed.x, column.fixed.y, column.fixed.z};
    group.quick = 0;
    for (std::size_t j = k; j < std::min(k + 4, column.count); ++j)
        prepareSolve(scene, column.polygon[j], start, fixed, group, static_cast<int>(j - k));
    group.filled = true;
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

namespace {

// The room for count polygons, padded to whole lanes and one more, and the
// solve groups: they are large, room for the few hundred candidates of a
// column, growing in the rare column with more.
std::size_t paddedRoom(std::size_t count) { return count + 8; }
std::size_t groupRoom(std::size_t count) {
    return std::min<std::size_t>(paddedRoom(count), 1024) / 4 + 1;
}

}  // namespace

void reserveColumn(ColumnCandidates& column, std::size_t count) {
    const std::size_t padded = paddedRoom(count);
    for (auto* v : {&column.near, &column.far, &column.lo, &column.hi}) v->reserve(padded);
    column.polygon.reserve(padded);
    column.solves.reserve(groupRoom(count));
    column.reach.reserve(padded);
    column.found.reserve(padded);
    column.sorted.reserve(padded);
    column.bucket.reserve(padded);
    column.rotating.reserve(padded);
}

std::size_t reservedBytes(std::size_t count) {
    const std::size_t perCandidate = 4 * sizeof(float) + sizeof(std::uint32_t) + sizeof(double) +
                                     3 * sizeof(Candidate) + sizeof(std::uint32_t);
    return paddedRoom(count) * perCandidate + groupRoom(count) * sizeof(SolveGroup);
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
    visitBoxTree<true, false>(
        scene.all, ray.tree, -PruneMargin, [] { return INFINITY; },
        [&](std::uint32_t p) {
            const Polygon& polygon = (*scene.mesh)[p];
            const GroundSlabs g = groundSlabs(polygon, ray);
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
    // Lanes without a shared solve keep what they held: their results are
    // never read.
    column.solves.resize(padded / 4);
    for (SolveGroup& group : column.solves) group.filled = false;
    column.start = ray.start;
    column.fixed = {ray.dir.x, 0.0f, ray.dir.z};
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
        const int met = meetsBox(near, loadLanes(&column.far[k]), loadLanes(&column.lo[k]),
                                 loadLanes(&column.hi[k]), dyL) &
                        notGreaterMask(near, splatLanes(limit));
        if (met == 0) continue;
        SolveGroup& group = column.solves[k / 4];
        if (!group.filled) fillGroup(scene, column, k, group);
        const int quick = dy < 0 ? group.quick : 0;
        int alone = met & ~quick;
        if (const int shared = met & quick; shared != 0) {
            // The four solves at once; lanes with a zero H go alone.
            const auto f = [&](SolveGroup::Field field) { return loadLanes(group.field[field]); };
            using G = SolveGroup;
            const Lanes dp = f(G::Dp) + f(G::Up) * dyL, dq = f(G::Dq) + f(G::Uq) * dyL;
            const Lanes dr = f(G::Dr) + f(G::Ur) * dyL;
            Lanes eq;
            const Lanes h =
                lastPivot(f(G::E1p), f(G::E1q), f(G::E1r), f(G::C), f(G::Gr), dp, dq, dr, eq);
            Lanes a, b, t, hp, hq, hr;
            finishAttempt(f(G::E1p), f(G::E2p), f(G::V0p), f(G::C),
                          StartTerms<Lanes>{f(G::Bq), f(G::Numerator)}, eq, h, f(G::Sp), f(G::Sq),
                          f(G::Sr), dp, dq, dr, a, b, t, hp, hq, hr);
            const Lanes zero = splatLanes(0.0f), one = splatLanes(1.0f);
            const int flat = shared & equalMask(h, zero);
            alone |= flat;
            // accepted and t > 0, lane by lane.
            const int taken = shared & ~flat & notLessMask(a, zero) & notLessMask(b, zero) &
                              notLessMask(one, a + b) & greaterMask(t, zero);
            if (taken != 0) {
                alignas(16) float out[6][4];
                storeLanes(out[0], a);
                storeLanes(out[1], b);
                storeLanes(out[2], t);
                storeLanes(out[3], hp);
                storeLanes(out[4], hq);
                storeLanes(out[5], hr);
                for (int bits = taken; bits != 0; bits &= bits - 1) {
                    const int j = std::countr_zero(static_cast<unsigned>(bits));
                    const int p = group.p[j];
                    float hit[3];
                    hit[p] = out[3][j];
                    hit[NextAxis[p]] = out[4][j];
                    hit[NextAxis[NextAxis[p]]] = out[5][j];
                    const Solution s{out[0][j], out[1][j], out[2][j], {hit[0], hit[1], hit[2]}};
                    best.offer(s, column.polygon[k + static_cast<std::size_t>(j)]);
                }
            }
        }
        for (; alone != 0; alone &= alone - 1) {
            const std::size_t j =
                k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(alone)));
            const std::uint32_t p = column.polygon[j];
            Solution s;
            if (solveFast(scene, p, ray, pixel, false, s)) best.offer(s, p);
        }
        limit = nearLimitOf(best);
    }
    return best;
}

}  // namespace fastroute
