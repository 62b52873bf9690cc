// Which polygons may be rotated again after their first solve, and when the
// primary rays do it.
//
// A polygon in a solvable vertex order is rotated again only by a line that
// meets its box and for which every axis order of the pass meets a zero
// pivot H = Eq Gr - C Er. Its exact value is -E1[p] (D . N), so this takes a
// line parallel to the polygon's plane up to rounding; when a later pass then
// succeeds, the order stays changed and every later solve of the polygon takes
// another elimination path, with other last bits. A bound on the rounding of
// H over a range of directions rules this out for most polygons: for primary
// rays over blocks of the pixels whose rays can meet the polygon's box, for
// shadow rays over the light's direction give or take the rounding of the
// shadow segment's ends.
//
// The literal walk solves a polygon for every primary ray whose line meets its
// box, whatever else happens, so a polygon that only primary rays can rotate
// has its changes of order replayed here, in the literal pixel order, from
// those calls alone. Shadow walks stop at their first blocker, so for a polygon
// that a shadow ray may rotate the calls depend on the rest of the picture:
// the tracer handles the pixels that meet it one by one, in order.
//
// Most polygons never get so far: a quick screen (rotation_screen.h), one
// float test on the polygon's normal, shows for them that the bound passes in
// every vertex order, for the shadow rays and for the primary rays of their
// pixel range. The full terms, blocks and replays are only worked out for the
// few it leaves, and they alone decide the marks and the events.
#include "trace/fast/rotation_plan.h"

#include <cmath>
#include <utility>

#include "trace/elimination.h"
#include "trace/fast/rotation_screen.h"
#include "trace/fast/solver.h"

namespace fastroute {
namespace {

// What the bound on H needs of the polygon in one vertex order, computed
// once: its first solvable axis order, the pivots, the normal.
struct PivotTerms {
    bool degenerate;  // every pass fails and the order comes back
    int p, q, r;
    float c;
    double e1p, e1q, e1r, gr, n[3];
};

PivotTerms pivotTerms(const Polygon& polygon) {
    PivotTerms k{};
    const PolygonEdges g = edgesOf(polygon);
    const Vec3 e1 = g.e1, e2 = g.e2;
    const int order = firstSolvableOrder(g);
    k.degenerate = order < 0;
    if (k.degenerate) return k;
    k.p = AxisOrders[order][0];
    k.q = AxisOrders[order][1];
    k.r = AxisOrders[order][2];
    const float e1a[3] = {e1.x, e1.y, e1.z}, e2a[3] = {e2.x, e2.y, e2.z};
    k.c = pivotC(e1a, e2a, k.p, k.q);
    k.e1p = axis(e1, k.p);
    k.e1q = axis(e1, k.q);
    k.e1r = axis(e1, k.r);
    k.gr = k.e1p * axis(e2, k.r) - static_cast<double>(axis(e2, k.p)) * k.e1r;
    k.n[0] = static_cast<double>(e1.y) * e2.z - static_cast<double>(e1.z) * e2.y;
    k.n[1] = static_cast<double>(e1.z) * e2.x - static_cast<double>(e1.x) * e2.z;
    k.n[2] = static_cast<double>(e1.x) * e2.y - static_cast<double>(e1.y) * e2.x;
    return k;
}

// Whether, for every direction in [lo, hi], the first solvable axis order of
// the polygon in that vertex order has a pivot H that cannot round to zero.
// The float evaluation's error stays far below the margin used.
bool pivotSurelyNonZero(const PivotTerms& k, Vec3 lo, Vec3 hi) {
    if (k.degenerate) return true;
    // D . N over the box of directions, least and greatest: each rounded
    // product is monotone in its component and the rounded sum in each term,
    // so the corner that takes every term at its least (greatest) gives the
    // least (greatest) of the eight corners' values, bit for bit.
    const auto at = [&](bool x, bool y, bool z) {
        return (x ? hi.x : lo.x) * k.n[0] + (y ? hi.y : lo.y) * k.n[1] + (z ? hi.z : lo.z) * k.n[2];
    };
    const double low = at(k.n[0] < 0, k.n[1] < 0, k.n[2] < 0);
    const double high = at(k.n[0] >= 0, k.n[1] >= 0, k.n[2] >= 0);
    const double nearest = (low <= 0 && high >= 0) ? 0 : std::min(std::abs(low), std::abs(high));
    const double m[3] = {std::max(std::abs(lo.x), std::abs(hi.x)),
                         std::max(std::abs(lo.y), std::abs(hi.y)),
                         std::max(std::abs(lo.z), std::abs(hi.z))};
    const double a = std::abs(k.e1p) * m[k.q] + m[k.p] * std::abs(k.e1q);
    const double b = std::abs(k.e1p) * m[k.r] + m[k.p] * std::abs(k.e1r);
    const double bound =
        16 * std::ldexp(1.0, -24) * (std::abs(k.gr) * a + std::abs(static_cast<double>(k.c)) * b);
    return std::abs(k.e1p) * nearest > bound;
}

// The terms of the three vertex orders that the passes go through.
struct EveryOrder {
    PivotTerms order[3];
};

EveryOrder everyOrder(Polygon polygon) {
    EveryOrder terms;
    for (PivotTerms& k : terms.order) {
        k = pivotTerms(polygon);
        rotateVertices(polygon);
    }
    return terms;
}

bool surelyNonZeroInEveryOrder(const EveryOrder& terms, Vec3 lo, Vec3 hi) {
    for (const PivotTerms& k : terms.order)
        if (!pivotSurelyNonZero(k, lo, hi)) return false;
    return true;
}

Vec3 primaryDirection(int column, int row) {
    const Vec3 end = primaryRayEnd(column, row);
    return {end.x - EyePoint.x, end.y - EyePoint.y, end.z - EyePoint.z};
}

int rotationsBetween(const Polygon& from, const Polygon& to) {
    Polygon p = from;
    for (int k = 0; k < 3; ++k) {
        if (p.posX[0] == to.posX[0] && p.posY[0] == to.posY[0] && p.posZ[0] == to.posZ[0] &&
            p.posX[1] == to.posX[1] && p.posY[1] == to.posY[1] && p.posZ[1] == to.posZ[1])
            return k;
        rotateVertices(p);
    }
    return 0;
}

// The primary rays' pivots are bounded over blocks of BlockSide x BlockSide
// pixels.
constexpr int BlockSide = 8;

// Calls visit(bc, bcEnd, br, brEnd) for each block of the pixels that can see
// the polygon in which a primary ray might rotate it, in pixel order (a column
// of blocks, its blocks down the rows, then the next column of blocks).
template <class Visit>
void riskyPrimaryBlocks(const Polygon& settled, const EveryOrder& terms, Visit&& visit) {
    const PixelRange range = pixelsSeeing(settled);
    if (range.empty) return;
    if (surelyNonZeroInEveryOrder(terms, primaryDirection(range.c0, range.r0),
                                  primaryDirection(range.c1, range.r1)))
        return;
    for (int bc = range.c0; bc <= range.c1; bc += BlockSide) {
        const int bcEnd = std::min(range.c1, bc + BlockSide - 1);
        for (int br = range.r0; br <= range.r1; br += BlockSide) {
            const int brEnd = std::min(range.r1, br + BlockSide - 1);
            if (!surelyNonZeroInEveryOrder(terms, primaryDirection(bc, br),
                                           primaryDirection(bcEnd, brEnd)))
                visit(bc, bcEnd, br, brEnd);
        }
    }
}

Vec3 lowCorner(const DirectionBox& box) { return {box.lo[0], box.lo[1], box.lo[2]}; }
Vec3 highCorner(const DirectionBox& box) { return {box.hi[0], box.hi[1], box.hi[2]}; }

bool shadowMayRotate(const EveryOrder& terms) {
    const DirectionBox shadow = shadowDirections();
    return !surelyNonZeroInEveryOrder(terms, lowCorner(shadow), highCorner(shadow));
}

// Replays, in pixel order, the polygon's primary solves that could rotate it
// and notes each change of its vertex order.
void primaryRotations(const Polygon& settled, const EveryOrder& terms,
                      std::vector<RotationEvent>& events) {
    Polygon state = settled;
    FastSolver now = solverOf(state);
    const Cube box = boxOf(settled);
    const float eye[3] = {EyePoint.x, EyePoint.y, EyePoint.z};
    // Within a column of blocks the pixels go column by column, so the risky
    // row spans of the column of blocks are gathered first.
    std::vector<std::pair<int, int>> rows;
    int firstColumn = -1, lastColumn = -1;
    const auto replay = [&] {
        for (int c = firstColumn; c <= lastColumn; ++c)
            for (const auto& [r0, r1] : rows)
                for (int r = r0; r <= r1; ++r) {
                    // A solve changes the order only when every axis order
                    // of its first pass fails. Those before the first one
                    // with both ray-free pivots fail for any line; that one
                    // fails only for a zero H, and this is its elimination,
                    // bit for bit: a success means no change, with no need
                    // of the box test or the solve. An order without such an
                    // axis order has none in any vertex order (settling tried
                    // them all, and a changed order is one where a pass
                    // succeeded), so three passes bring it back unchanged.
                    const Vec3 end = primaryRayEnd(c, r);
                    const float d[3] = {end.x - eye[0], end.y - eye[1], end.z - eye[2]};
                    float a, b, t, hit[3];
                    if (!now.usable || eliminate(now.v0, now.e1, now.e2, now.c, now.gr, now.p, eye,
                                                 d, a, b, t, hit))
                        continue;
                    if (!lineHitsCube(box, EyePoint, end)) continue;
                    const Polygon before = state;
                    float qx, qy, qz;
                    intersectPolygon(state, a, b, t, qx, qy, qz, EyePoint.x, EyePoint.y, EyePoint.z,
                                     end.x, end.y, end.z);
                    if (rotationsBetween(before, state) == 0) continue;
                    events.push_back({pixelInOrder(c, r),
                                      static_cast<std::uint8_t>(rotationsBetween(settled, state))});
                    now = solverOf(state);
                }
        rows.clear();
    };
    riskyPrimaryBlocks(settled, terms, [&](int bc, int bcEnd, int br, int brEnd) {
        if (bc != firstColumn) {
            if (firstColumn >= 0) replay();
            firstColumn = bc;
            lastColumn = bcEnd;
        }
        rows.emplace_back(br, brEnd);
    });
    if (firstColumn >= 0) replay();
}

// The full tests for a polygon that the screen has not settled, as the
// screen would have decided them where it did: a mark when a shadow ray may
// rotate it, otherwise its replayed events.
void planUnsettled(const Polygon& polygon, bool shadowSettled, bool primarySettled,
                   std::uint8_t& mayRotate, std::uint32_t& eventCount,
                   std::vector<RotationEvent>& events) {
    const EveryOrder terms = everyOrder(polygon);
    if (!shadowSettled && shadowMayRotate(terms)) {
        mayRotate = 1;
        return;
    }
    if (primarySettled) return;
    const std::size_t before = events.size();
    primaryRotations(polygon, terms, events);
    eventCount = static_cast<std::uint32_t>(events.size() - before);
}

}  // namespace

RotationPlan planFor(std::size_t polygons) {
    RotationPlan plan;
    plan.mayRotate.assign(polygons, 0);
    plan.start.assign(polygons + 1, 0);  // first each polygon's count
    return plan;
}

// The marks and event counts of the run's polygons, their events appended in
// polygon order. Runs start on a screen group's first polygon.
static_assert(PlanRun % ScreenLanes == 0);
void planRun(const PolygonList& settled, std::size_t first, std::size_t end, RotationPlan& plan,
             std::vector<RotationEvent>& events) {
    const DirectionBox shadow = shadowDirections(), picture = pictureDirections();
    for (std::size_t k = first; k < end; k += ScreenLanes) {
        const int lanes = static_cast<int>(std::min<std::size_t>(ScreenLanes, end - k));
        Screened screened{};
        screenPolygons(&settled[k], lanes, shadow, picture, screened);
        for (int j = 0; j < lanes; ++j)
            if (!(screened.shadow[j] && screened.primary[j]))
                planUnsettled(settled[k + j], screened.shadow[j], screened.primary[j],
                              plan.mayRotate[k + j], plan.start[k + j + 1], events);
    }
}

void joinPlan(RotationPlan& plan, const std::vector<std::vector<RotationEvent>>& runs) {
    for (std::size_t k = 0; k + 1 < plan.start.size(); ++k) plan.start[k + 1] += plan.start[k];
    plan.events.reserve(plan.start.back());
    for (const auto& events : runs)
        plan.events.insert(plan.events.end(), events.begin(), events.end());
}

void pixelOf(double x, double y, double z, double& column, double& row) {
    // Along the ray from the eye to the point, as far as the image plane.
    const double k = (static_cast<double>(EyePoint.z) - ImagePlaneZ) / (EyePoint.z - z);
    const double xc = EyePoint.x + (x - EyePoint.x) * k;
    const double yr = EyePoint.y + (y - EyePoint.y) * k;
    column = (xc - PlaneLeft) / PlaneWidth * ImageWidth / ColumnSpan;
    row = (yr + PlaneDrop) / PlaneHeight * ImageHeight;
}

PixelRange pixelsSeeing(const Polygon& p) {
    if (!(p.maxZ < EyePoint.z - EyeGap)) return {0, ImageWidth - 1, 0, ImageHeight - 1, false};
    // For a fixed z in front of the eye, column grows with x and row with y,
    // rounding included: the box's least column and row come from its
    // (minX, minY) edge, the greatest from (maxX, maxY), at either z.
    double cLo = INFINITY, cHi = -INFINITY, rLo = INFINITY, rHi = -INFINITY;
    for (const float z : {p.minZ, p.maxZ}) {
        double c, r;
        pixelOf(p.minX, p.minY, z, c, r);
        cLo = std::min(cLo, c);
        rLo = std::min(rLo, r);
        pixelOf(p.maxX, p.maxY, z, c, r);
        cHi = std::max(cHi, c);
        rHi = std::max(rHi, r);
    }
    if (cHi < -PixelMargin || cLo > ImageWidth - 1 + PixelMargin || rHi < -PixelMargin ||
        rLo > ImageHeight - 1 + PixelMargin)
        return {0, 0, 0, 0, true};
    return {std::max(0, static_cast<int>(std::floor(cLo)) - PixelMargin),
            std::min(ImageWidth - 1, static_cast<int>(std::ceil(cHi)) + PixelMargin),
            std::max(0, static_cast<int>(std::floor(rLo)) - PixelMargin),
            std::min(ImageHeight - 1, static_cast<int>(std::ceil(rHi)) + PixelMargin), false};
}

// The light's direction, off by the rounding of the shadow rays' end points,
// far less than the slack.
DirectionBox shadowDirections() {
    const float slack = 1e-3f;
    return {{LightDirection.x - slack, LightDirection.y - slack, LightDirection.z - slack},
            {LightDirection.x + slack, LightDirection.y + slack, LightDirection.z + slack}};
}

// Each component of a pixel's direction grows with its column (x) or row (y),
// rounding included, and z is fixed.
DirectionBox pictureDirections() {
    const Vec3 lo = primaryDirection(0, 0), hi = primaryDirection(ImageWidth - 1, ImageHeight - 1);
    return {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
}

bool shadowRaysMayRotate(const Polygon& settled) { return shadowMayRotate(everyOrder(settled)); }

}  // namespace fastroute
