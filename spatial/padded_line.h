// A line prepared for box tests that never miss a box the exact slab test
// (lineHitsCube) would hit, for any direction, zero components included.
//
// Why: lineHitsCube computes each slab parameter as fl(fl(lo - a) / d), the
// parameter of a plane moved by at most |lo - a| 2^-23 from lo. So when it
// meets a box, the real line meets the box widened by that much, and its
// real entry (exit) there is at most (at least) the test's. The test here is
// the real one, in double, on a box widened by `pad`, which exceeds that
// movement many times over: it meets every such box, with an entry below
// and an exit above the exact test's.
//
// A zero component d_k makes the slab of axis k all or nothing. Where a
// box's upper bound on y equals a_y exactly, its parameter is 0 / 0, and the
// NaN makes the exact test skip x too (on x and z it only skips its own
// axis, which a_k lies in). A line that may meet such a bound says so (nanY:
// at first wherever d_y is zero), and boxes whose slab of y holds a_y are
// then met whatever x says.
#pragma once

#include <algorithm>
#include <cmath>

#include "common/common.h"

struct PaddedLine {
    double s[3];
    double r[3];   // 1 / d where d is not zero
    bool zero[3];  // d_k == 0
    double pad;    // how far every box is widened
    bool nanY = false;
    // For a line without zero components: the entry along k is
    // (bound + enter[k]) r[k] with the bound lo[k] where r[k] > 0, else hi[k];
    // the exit alike with leave[k] and the other bound.
    bool plain = false;
    bool negative[3];
    double enter[3], leave[3];
};

// The line from start towards end, as lineHitsCube(cube, start, end) takes it.
inline PaddedLine paddedLineOf(Vec3 start, Vec3 end) {
    const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    PaddedLine line;
    double farthest = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = e[k] - s[k];
        line.s[k] = s[k];
        line.zero[k] = d == 0.0f;
        line.r[k] = line.zero[k] ? 0.0 : 1.0 / static_cast<double>(d);
        farthest = std::max(farthest, std::fabs(line.s[k]));
    }
    // Boxes lie within 2048 of the origin; the movement is below
    // (2048 + |a|) 2^-23, the margin some hundred times that.
    line.pad = 0x1p-9 + farthest * 0x1p-16;
    line.nanY = line.zero[1];
    line.plain = !line.zero[0] && !line.zero[1] && !line.zero[2];
    for (int k = 0; k < 3; ++k) {
        line.negative[k] = line.r[k] < 0;
        const double low = -line.pad - line.s[k], high = line.pad - line.s[k];
        line.enter[k] = line.negative[k] ? high : low;
        line.leave[k] = line.negative[k] ? low : high;
    }
    return line;
}

// Whether the line meets the box [lo - pad, hi + pad]; its entry and exit
// parameters in near and far (-inf and +inf along a line that the exact test
// may meet whatever they are).
inline bool meetsBox(const PaddedLine& line, const float (&lo)[3], const float (&hi)[3],
                     double& near, double& far) {
    if (line.plain) {
        const auto entry = [&](int k) {
            return ((line.negative[k] ? hi[k] : lo[k]) + line.enter[k]) * line.r[k];
        };
        const auto exit = [&](int k) {
            return ((line.negative[k] ? lo[k] : hi[k]) + line.leave[k]) * line.r[k];
        };
        near = std::max(std::max(entry(0), entry(1)), entry(2));
        far = std::min(std::min(exit(0), exit(1)), exit(2));
        return near <= far;
    }
    near = -INFINITY;
    far = INFINITY;
    bool within[3];
    for (int k = 0; k < 3; ++k)
        within[k] = line.s[k] >= lo[k] - line.pad && line.s[k] <= hi[k] + line.pad;
    for (int k = line.nanY && within[1] ? 2 : 0; k < 3; ++k) {
        if (line.zero[k]) {
            if (!within[k]) return false;
            continue;
        }
        double t1 = (lo[k] - line.pad - line.s[k]) * line.r[k];
        double t2 = (hi[k] + line.pad - line.s[k]) * line.r[k];
        if (t1 > t2) std::swap(t1, t2);
        near = std::max(near, t1);
        far = std::min(far, t2);
    }
    return near <= far;
}
