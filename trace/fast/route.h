// Pieces of the all-cores route shared by its files: the rotation plan in
// runs, the prepared ray, a solve's outputs, the best hit so far, a column's
// gathered candidates and the searches that the packets and the in-order
// pixels both use. Internal to trace/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/parallel.h"
#include "trace/elimination.h"
#include "trace/fast/fast_trace.h"

namespace fastroute {

constexpr float PruneMargin = 1e-3f;

// planRotations in pieces, for a caller that plans each run of PlanRun
// polygons as it settles them: the plan sized by planFor, each run planned
// with its events kept apart (in any order, on any thread), then the runs
// joined in their order. Until joined, start[p + 1] holds polygon p's count.
inline constexpr std::size_t PlanRun = 256;
RotationPlan planFor(std::size_t polygons);
// Calls body(begin, end, events) for each run of PlanRun of count polygons,
// the runs taken by the pool's threads as they go; gives each run's events.
template <class Body>
std::vector<std::vector<RotationEvent>> forPlanRuns(std::size_t count, WorkerPool& pool,
                                                    Body&& body) {
    const std::size_t runs = (count + PlanRun - 1) / PlanRun;
    std::vector<std::vector<RotationEvent>> events(runs);
    const int runCount = static_cast<int>(runs);
    parallelForSlots(pool, runCount, runCount, [&](int, int first, int last) {
        for (int r = first; r < last; ++r) {
            const auto run = static_cast<std::size_t>(r);
            body(run * PlanRun, std::min(count, (run + 1) * PlanRun), events[run]);
        }
    });
    return events;
}
void planRun(const PolygonList& settled, std::size_t first, std::size_t end, RotationPlan& plan,
             std::vector<RotationEvent>& events);
void joinPlan(RotationPlan& plan, const std::vector<std::vector<RotationEvent>>& runs);

// A segment as the literal solve takes it, and prepared for the tree.
struct Ray {
    Vec3 start;
    Vec3 end;
    Vec3 dir;
    TreeRay tree;
};

// The segment from its ends, direction and the direction's reciprocal
// (directionOf).
inline Ray rayOf(const float (&s)[3], const float (&e)[3], const float (&d)[3],
                 const float (&r)[3]) {
    return {{s[0], s[1], s[2]}, {e[0], e[1], e[2]}, {d[0], d[1], d[2]}, treeRayOf(s, d, r)};
}

inline Ray makeRay(Vec3 start, Vec3 end) {
    const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    float d[3], r[3];
    directionOf(s, e, 1.0f, d, r);
    return rayOf(s, e, d, r);
}

// The segment without the tree's form (left unset but marked unusable: a
// search through the tree takes the cube walk for it): for the primary rays
// that their column's gathered polygons serve.
inline Ray makeLine(Vec3 start, Vec3 end) {
    Ray ray;
    ray.start = start;
    ray.end = end;
    ray.dir = {end.x - start.x, end.y - start.y, end.z - start.z};
    ray.tree.usable = false;
    return ray;
}

// The outputs of one solve.
struct Solution {
    float a, b, t;
    Vec3 q;
};

// One test of the combined comparisons (& on the bools): each alone is close
// to random, their combination is mostly false for a shadow ray's solves.
inline bool accepted(const Solution& s) { return (s.a >= 0) & (s.b >= 0) & (s.a + s.b <= 1); }

// A primary ray's best hit so far.
struct Best {
    float t = 1000.0f;
    std::uint32_t index = 0;
    Vec3 q{0, 0, 0};

    // The literal walk keeps the first of equal t in index order: the least
    // (t, index) over all accepted candidates below the start value 1000.
    bool improves(const Solution& s, std::uint32_t p) const {
        return accepted(s) && s.t > 0 && (s.t < t || (s.t == t && p < index));
    }
    void take(const Solution& s, std::uint32_t p) {
        t = s.t;
        index = p;
        q = s.q;
    }
    // For a solve that has passed the box test already.
    void offer(const Solution& s, std::uint32_t p) {
        if (improves(s, p)) take(s, p);
    }
};

// Subtrees entered beyond this cannot hold a hit that matters.
inline float nearLimitOf(const Best& best) { return best.t + PruneMargin * (1.0f + best.t); }

// Offers the polygons of a tree whose lane box the line meets (all of the
// walk's candidates among them whose own box the line meets), nearest first,
// leaving out subtrees entered beyond nearLimit() or left before farLimit;
// leaf(p) returns false to stop. The caller applies the exact box test to
// what it keeps.
template <class NearLimit, class Leaf>
void visitBoxHits(const FastScene& scene, const BoxTree& tree, const Ray& ray, float farLimit,
                  NearLimit&& nearLimit, Leaf&& leaf) {
    if (tree.usable && ray.tree.usable) {
        visitBoxTree(tree, ray.tree, farLimit, nearLimit, leaf);
        return;
    }
    // The tree's test needs a bounded line: take the cube walk. Either tree's
    // polygons are offered, the caller tells them apart.
    walkCandidates(*scene.levels, scene.count, ray.start, ray.end, leaf);
}

// solveFast for what its quick path leaves: a polygon that primary rays
// rotate, a degenerate one, or a line with a zero pivot of its own.
bool solveSlow(const FastScene& scene, std::uint32_t index, const Ray& ray, std::uint32_t pixel,
               bool shadow, Solution& out);

// Solves polygon index along the ray as the literal walk would at this pixel
// (the shadow ray's call when shadow), on the settled mesh: the elimination
// along the polygon's settled axis order, the same operations in the same
// order as the literal attempt.
inline bool solveFast(const FastScene& scene, std::uint32_t index, const Ray& ray,
                      std::uint32_t pixel, bool shadow, Solution& out) {
    const FastSolver& s = scene.solvers[index];
    if (s.usable && !s.replayed) {
        const float sv[3] = {ray.start.x, ray.start.y, ray.start.z};
        const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
        float hit[3];
        if (eliminate(s.v0, s.e1, s.e2, s.c, s.gr, s.p, sv, d, out.a, out.b, out.t, hit)) {
            out.q = {hit[0], hit[1], hit[2]};
            return true;
        }
    }
    return solveSlow(scene, index, ray, pixel, shadow, out);
}

// The polygons that a picture column's primary rays may meet, gathered once
// for all its rows (fast_columns.cpp): the ground slabs of each box, its
// height bounds less the start's, in order of ground entry.
struct Candidate {
    float near, far, lo, hi;
    std::uint32_t polygon;
};
// What the solves of four candidates along a column's lines share, lane k
// for candidate 4 g + k: the edges, vertex 0 and start along the polygon's
// axis order (p, q, r), the terms that do not depend on the direction
// (startTerms), and the direction's components as D = fixed + unit * Dy, with
// the row's height component Dy < 0: unit 1 at its place, where fixed is +0,
// so the sum is Dy; elsewhere unit 0, and 0 * Dy = -0 leaves any value as it
// is. quick has a bit per lane that takes this shared solve: its polygon is
// usable and not replayed. A group is filled when a row first meets one of
// its boxes (about a third never are).
struct SolveGroup {
    // The polygon's, then the column's line's.
    enum Field { E1p, E1q, E1r, E2p, V0p, C, Gr, Bq, Numerator,
                 Sp, Sq, Sr, Dp, Dq, Dr, Up, Uq, Ur, Fields };
    alignas(16) float field[Fields][4];
    std::uint8_t p[4];
    int quick;
    bool filled;
};
struct ColumnCandidates {
    std::vector<float> near, far, lo, hi;  // padded to whole lanes and one more
    std::vector<std::uint32_t> polygon;
    std::vector<SolveGroup> solves;   // one per four of the above
    Vec3 start{}, fixed{};            // the lines' start and direction less height
    std::vector<double> reach;        // steepest height direction that meets any so far
    std::vector<Candidate> rotating;  // those that may rotate again
    std::vector<Candidate> found, sorted;  // scratch
    std::vector<std::uint32_t> bucket;     // scratch
    std::size_t count = 0;
    std::size_t from = 0;  // the first the last row could meet
    float lastDy = 0;
    bool usable = false;
};
// Sorts found by (near, polygon), in the scratch given.
void sortByEntry(std::vector<Candidate>& found, std::vector<Candidate>& sorted,
                 std::vector<std::uint32_t>& bucket);
// Room for count polygons, so that most columns allocate nothing.
void reserveColumn(ColumnCandidates& column, std::size_t count);
// Gathers the column of one of its primary rays; false when its rows must
// take the tree (a line or box beyond the tree's bound).
bool gatherColumn(const FastScene& scene, const Ray& ray, ColumnCandidates& column);
// Whether a row's line meets the box of a polygon that may rotate again.
bool columnMeetsRotating(const ColumnCandidates& column, const Ray& ray);
// A row's nearest hit among the settled polygons; rows in any order, fastest
// going up the column.
Best nearestInColumn(const FastScene& scene, ColumnCandidates& column, const Ray& ray,
                     std::uint32_t pixel);

// Offers polygon p, met by the tree, to a primary ray's best hit.
void offerSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel, std::uint32_t p,
                  Best& best);
// The nearest hit of a primary ray among the polygons that do not rotate again.
Best nearestSettled(const FastScene& scene, const Ray& ray, std::uint32_t pixel);
std::optional<NearestHit> toNearestHit(const Best& best);
// Whether polygon p, met by the tree, blocks the shadow ray, leaving out the
// polygon hit and those that may rotate again.
bool blocksSettled(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                   std::uint32_t pixel, std::uint32_t p);
// Whether a polygon p with first <= p < last that does not rotate again
// blocks the shadow ray.
bool settledBlockerBetween(const FastScene& scene, const Ray& ray, std::uint16_t hitPolygon,
                           std::uint32_t pixel, std::uint32_t first, std::uint32_t last);
// Whether the line may meet the box of a polygon that may rotate again.
bool meetsRotating(const FastScene& scene, const Ray& ray);
// One pixel whose rays may meet a polygon that may rotate again, in the
// literal order after all earlier pixels (scratch: reserved for the mesh).
void tracePixelInOrder(const FastScene& scene, PolygonList& mesh, const TextureSet& textures,
                       int column, int row, std::vector<std::uint32_t>& scratch, ColorBuffer& color,
                       DepthBuffer& depth);

}  // namespace fastroute
