// Why the screen is sound. The full test (pivotSurelyNonZero in
// rotation_plan.cpp) passes vertex order k over a box of directions when
// |E1[p]| nearest_k > 2^-20 (|Gr| a + |C| b), nearest_k the least |D . n_k|
// over the box. With U the greatest magnitude of an edge component, e the
// least nonzero one and M the greatest of the box's:
// - order k's edges are the float differences of the stored vertices, each
//   the same as (or the negation of) one of V1 - V0, V2 - V0, V2 - V1, so
//   |E1[p]| >= e and every component is at most U;
// - the exact cross products of the rounded edges of all orders are within
//   2^-21 U^2 per component of the one true normal (the rotations share it
//   exactly, the edges are off by 2^-24 each); order k's doubles hold its own
//   to 2^-53 and the float normal here holds order 0's to 2^-22 U^2; with the
//   rounding of both sums, |D . n| of order k is within 2^-17 M U^2 of the
//   one here for every D in the box;
// - the right side is at most 2^-20 (2 U^2 2 M U + 2 U^2 2 M U) (1 + 2^-21),
//   below 2^-16 M U^3.
// So e nearest > 2^-15 M U^2 (U + e) gives |E1[p]| nearest_k > 2^-16 M U^3
// with a factor 2 to spare for the rounding of either side. Edges outside
// [2^-30, 2^30] (or not numbers) are left to the full test: products could
// leave the range where these bounds hold.
//
// Every step is a plain loop over the lanes, without branches, so that the
// compiler can run the lanes in vector registers.
#include "trace/fast/rotation_screen.h"

#include <algorithm>
#include <cmath>

#include "common/common.h"

namespace fastroute {
namespace {

// The lesser and greater of two numbers, as plain selects.
inline float lesser(float a, float b) { return b < a ? b : a; }
inline float greater(float a, float b) { return a < b ? b : a; }

float largestMagnitude(const float lo[3], const float hi[3]) {
    float m = 0;
    for (int i = 0; i < 3; ++i) m = greater(m, greater(std::abs(lo[i]), std::abs(hi[i])));
    return m;
}

// The least |D . n| over the box: each term of D . n at the ends of its
// component's span gives the span of D . n, then its distance from zero.
inline float nearestDot(const float n[3], const float lo[3], const float hi[3]) {
    float low = 0, high = 0;
    for (int i = 0; i < 3; ++i) {
        const float a = lo[i] * n[i], b = hi[i] * n[i];
        low += lesser(a, b);
        high += greater(a, b);
    }
    return greater(greater(low, -high), 0.0f);
}

// pixelsSeeing's range of a box before the eye runs at most PixelMargin
// pixels past the columns and rows onto which the box's corners project,
// rounded outwards: less than PixelMargin + 1 steps of the end point
// (ColumnStep in D.x, RowStep in D.y) past the corners' own directions. The
// float rounding here is far below 0.01; the reach is the next whole number.
constexpr float ScreenReach = static_cast<float>(
    static_cast<int>((PixelMargin + 1) * std::max(ColumnStep, RowStep) + 0.01) + 1);

// The directions, within picture, of the primary rays that can meet the box
// (minX, maxX, minY, maxY, minZ, maxZ). The direction towards a point,
// scaled onto the image plane, grows with x (y) for a fixed z, and its scale
// with z. A box up to the eye's plane takes the whole picture, as its range
// does.
inline void directionsSeeing(const float (&box)[6], const DirectionBox& picture, float (&lo)[3],
                             float (&hi)[3]) {
    const float k0 = (EyePoint.z - ImagePlaneZ) / (EyePoint.z - box[4]);
    const float k1 = (EyePoint.z - ImagePlaneZ) / (EyePoint.z - box[5]);
    const float x0 = box[0] - EyePoint.x, x1 = box[1] - EyePoint.x;
    const float y0 = box[2] - EyePoint.y, y1 = box[3] - EyePoint.y;
    const bool beforeEye = box[5] < EyePoint.z - EyeGap;
    const float reach = beforeEye ? ScreenReach : INFINITY;
    lo[0] = greater(picture.lo[0], lesser(x0 * k0, x0 * k1) - reach);
    lo[1] = greater(picture.lo[1], lesser(y0 * k0, y0 * k1) - reach);
    lo[2] = picture.lo[2];
    hi[0] = lesser(picture.hi[0], greater(x1 * k0, x1 * k1) + reach);
    hi[1] = lesser(picture.hi[1], greater(y1 * k0, y1 * k1) + reach);
    hi[2] = picture.hi[2];
}

}  // namespace

void screenPolygons(const Polygon* polygons, int count, const DirectionBox& shadow,
                    const DirectionBox& picture, Screened& out) {
    // Lane j holds polygon j, the last one again past count: its vertices
    // (x0 x1 x2 y0 y1 y2 z0 z1 z2) and box.
    float v[9][ScreenLanes], box[6][ScreenLanes];
    for (int j = 0; j < ScreenLanes; ++j) {
        const Polygon& p = polygons[std::min(j, count - 1)];
        for (int i = 0; i < 3; ++i) {
            v[i][j] = p.posX[i];
            v[3 + i][j] = p.posY[i];
            v[6 + i][j] = p.posZ[i];
        }
        const float b[6] = {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ};
        for (int i = 0; i < 6; ++i) box[i][j] = b[i];
    }
    // The edges V1 - V0, V2 - V0, V2 - V1 and what the bound needs of them.
    float n[3][ScreenLanes], least[ScreenLanes], margin[ScreenLanes];
    std::int32_t usable[ScreenLanes], degenerate[ScreenLanes];
    for (int j = 0; j < ScreenLanes; ++j) {
        float e1[3], e2[3], most = 0, fewest = INFINITY;
        std::int32_t tame = 1;  // every component a number within range
        for (int a = 0; a < 3; ++a) {
            e1[a] = v[3 * a + 1][j] - v[3 * a][j];
            e2[a] = v[3 * a + 2][j] - v[3 * a][j];
            const float e3 = v[3 * a + 2][j] - v[3 * a + 1][j];
            for (const float m : {std::abs(e1[a]), std::abs(e2[a]), std::abs(e3)}) {
                most = greater(most, m);
                fewest = lesser(fewest, m > 0 ? m : INFINITY);
                tame &= m <= 0x1p30f;
            }
        }
        n[0][j] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1][j] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2][j] = e1[0] * e2[1] - e1[1] * e2[0];
        least[j] = fewest;
        margin[j] = 0x1p-15f * most * most * (most + fewest);
        usable[j] = tame & (fewest >= 0x1p-30f);
        // No edge at all: every order is degenerate, which the full test passes.
        degenerate[j] = most == 0;
    }
    const float shadowMost = largestMagnitude(shadow.lo, shadow.hi);
    for (int j = 0; j < ScreenLanes; ++j) {
        const float normal[3] = {n[0][j], n[1][j], n[2][j]};
        const float nearest = nearestDot(normal, shadow.lo, shadow.hi);
        out.shadow[j] = degenerate[j] | (usable[j] & (least[j] * nearest > shadowMost * margin[j]));
    }
    for (int j = 0; j < ScreenLanes; ++j) {
        const float b[6] = {box[0][j], box[1][j], box[2][j], box[3][j], box[4][j], box[5][j]};
        float lo[3], hi[3];
        directionsSeeing(b, picture, lo, hi);
        const std::int32_t empty = (lo[0] > hi[0]) | (lo[1] > hi[1]);
        const float normal[3] = {n[0][j], n[1][j], n[2][j]};
        out.primary[j] = empty | degenerate[j] |
                         (usable[j] & (least[j] * nearestDot(normal, lo, hi) >
                                       largestMagnitude(lo, hi) * margin[j]));
    }
}

DirectionBox primaryScreenBox(const Polygon& p, const DirectionBox& picture) {
    const float box[6] = {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ};
    DirectionBox out;
    directionsSeeing(box, picture, out.lo, out.hi);
    return out;
}

}  // namespace fastroute
