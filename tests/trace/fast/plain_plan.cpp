/*
 * Builds the expected rotation plan in two passes. The first runs in parallel and gives each
 * settled polygon either a mark or its own list of events. The second runs on one thread and joins
 * the lists in polygon order, so the plan doesn't depend on how the threads were scheduled.
 */
#include "tests/trace/fast/plain_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/parallel.h"
#include "trace/trace.h"

namespace {

using fastroute::RotationEvent;

bool sameVertices(const Polygon& a, const Polygon& b) {
    // Compares bits, not values: 0 and -0 differ, while a NaN equals an identical NaN.
    return std::memcmp(a.posX, b.posX, sizeof a.posX) == 0 &&
           std::memcmp(a.posY, b.posY, sizeof a.posY) == 0 &&
           std::memcmp(a.posZ, b.posZ, sizeof a.posZ) == 0;
}

// How many rotations take `from` to `to`.
std::uint8_t rotationsBetween(Polygon from, const Polygon& to) {
    for (std::uint8_t k = 0; k < 3; ++k) {
        if (sameVertices(from, to)) return k;
        rotateVertices(from);
    }
    ADD_FAILURE_AT(__FILE__, __LINE__);
    return 0;
}

void replayPrimaryRays(const Polygon& settled, std::vector<RotationEvent>& events) {
    const fastroute::PixelRange range = fastroute::pixelsSeeing(settled);
    if (range.empty) return;
    // Carried from pixel to pixel, since each solve starts from the vertex order the last one
    // left; the loops must therefore keep their order.
    Polygon state = settled;
    for (int c = range.c0; c <= range.c1; ++c)
        for (int r = range.r0; r <= range.r1; ++r) {
            const Vec3 end = primaryRayEnd(c, r);
            // The solve's own first step, taken here to save the call.
            if (!lineHitsCube(boxOf(state), EyePoint, end)) continue;
            const Polygon before = state;
            float a, b, t, qx, qy, qz;
            intersectPolygon(state, a, b, t, qx, qy, qz, EyePoint.x, EyePoint.y, EyePoint.z, end.x,
                             end.y, end.z);
            // The count is taken from the settled order, not from the previous event, so a change
            // back to the settled order is recorded with 0 rotations.
            if (!sameVertices(before, state))
                events.push_back({fastroute::pixelInOrder(c, r), rotationsBetween(settled, state)});
        }
}

}  // namespace

fastroute::RotationPlan plainPlan(const PolygonList& settled) {
    fastroute::RotationPlan plan;
    plan.mayRotate.assign(settled.size(), 0);
    plan.start.assign(settled.size() + 1, 0);
    // Polygon by polygon, the polygons shared out between threads.
    std::vector<std::vector<RotationEvent>> events(settled.size());
    WorkerPool pool;
    const int count = static_cast<int>(settled.size());
    parallelForSlots(pool, count, count / 64 + 1, [&](int, int begin, int end) {
        for (auto n = static_cast<std::size_t>(begin); n < static_cast<std::size_t>(end); ++n)
            if (fastroute::shadowRaysMayRotate(settled[n]))
                plan.mayRotate[n] = 1;
            else
                replayPrimaryRays(settled[n], events[n]);
    });
    // Running totals: lists of 2, 0 and 3 events give starts 0, 2, 2, 5, and equal neighbours mean
    // a polygon without events.
    for (std::size_t n = 0; n < settled.size(); ++n) {
        plan.start[n + 1] = plan.start[n] + static_cast<std::uint32_t>(events[n].size());
        plan.events.insert(plan.events.end(), events[n].begin(), events[n].end());
    }
    return plan;
}
