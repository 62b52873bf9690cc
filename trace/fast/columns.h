// The polygons that a picture column's primary rays may meet, gathered once
// for all its rows, and each row's nearest hit among them (columns.cpp says
// why that is the same search as the tree's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/lanes.h"
#include "trace/fast/route.h"
#include "trace/fast/scene.h"

namespace fastroute {

// A candidate's ground slabs (near, far), its height bounds less the start's
// (lo, hi), and its index.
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
    enum Field {
        E1p,
        E1q,
        E1r,
        E2p,
        V0p,
        C,
        Gr,
        Bq,
        Numerator,
        Sp,
        Sq,
        Sr,
        Dp,
        Dq,
        Dr,
        Up,
        Uq,
        Ur,
        Fields
    };
    alignas(16) float field[Fields][4];
    std::uint8_t p[4];
    int quick;
    bool filled;
};
// A column's candidates in order of ground entry, as lanes. Each worker's
// on cache lines of its own: the fields at the end change row by row, and
// beside the next worker's vectors they would take its lines away.
struct alignas(64) ColumnCandidates {
    std::vector<float> near, far, lo, hi;  // padded to whole lanes and one more
    std::vector<std::uint32_t> polygon;
    std::vector<SolveGroup> solves;        // one per four of the above
    Vec3 start{}, fixed{};                 // the lines' start and direction less height
    std::vector<double> reach;             // steepest height direction that meets any so far
    std::vector<Candidate> rotating;       // those that may rotate again
    std::vector<Candidate> found, sorted;  // scratch
    std::vector<std::uint32_t> bucket;     // scratch
    std::size_t count = 0;
    std::size_t from = 0;  // the first the last row could meet
    float lastDy = 0;
    bool usable = false;
};

// The ground slabs of a box (a polygon's or a cube's bounds) along the ray, as
// the literal test computes the x and z slabs: the same for every row of a
// column.
struct GroundSlabs {
    float near, far;
};
template <class Box>
GroundSlabs groundSlabs(const Box& box, const Ray& ray) {
    const float tx1 = (box.minX - ray.start.x) / ray.dir.x;
    const float tx2 = (box.maxX - ray.start.x) / ray.dir.x;
    const float tz1 = (box.minZ - ray.start.z) / ray.dir.z;
    const float tz2 = (box.maxZ - ray.start.z) / ray.dir.z;
    return {std::max(std::min(tx1, tx2), std::min(tz1, tz2)),
            std::min(std::max(tx1, tx2), std::max(tz1, tz2))};
}

// Whether a descending line (dy < 0) meets a box whose ground slabs near to
// far it meets (near <= far): lo and hi are the box's minY - Sy and
// maxY - Sy. The literal test's rule for such a line: the height slab's
// entry hi / dy at most the ground exit, the ground entry at most the height
// exit lo / dy. For one line (float, 0 or 1) or four (Lanes, a bit each).
template <class T>
int meetsBox(T near, T far, T lo, T hi, T dy) {
    return notGreaterMask(hi / dy, far) & notGreaterMask(near, lo / dy);
}

// Sorts found by (near, polygon), in the scratch given.
void sortByEntry(std::vector<Candidate>& found, std::vector<Candidate>& sorted,
                 std::vector<std::uint32_t>& bucket);
// Room for count polygons, so that most columns allocate nothing; and what
// that room takes.
void reserveColumn(ColumnCandidates& column, std::size_t count);
std::size_t reservedBytes(std::size_t count);
// Gathers the column of one of its primary rays; false when its rows must
// take the tree (a line or box beyond the tree's bound).
bool gatherColumn(const FastScene& scene, const Ray& ray, ColumnCandidates& column);
// Whether a row's line meets the box of a polygon that may rotate again.
bool columnMeetsRotating(const ColumnCandidates& column, const Ray& ray);
// A row's nearest hit among the settled polygons; rows in any order, fastest
// going up the column.
Best nearestInColumn(const FastScene& scene, ColumnCandidates& column, const Ray& ray,
                     std::uint32_t pixel);

}  // namespace fastroute
