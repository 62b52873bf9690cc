// Which settled polygons a line of the picture may rotate again, and when the
// primary rays do it (rotation_plan.cpp says why this is all that can
// happen). The plan is made in runs of polygons, each by one thread, as the
// scene is prepared (scene.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/parallel.h"
#include "terrain/terrain.h"
#include "trace/trace.h"

namespace fastroute {

// Pixel (column, row) in the literal walk's order.
inline std::uint32_t pixelInOrder(int column, int row) {
    return static_cast<std::uint32_t>(ImageHeight * column + row);
}

// A change of a settled polygon's vertex order made by the primary ray of
// `pixel` (pixelInOrder): from then on it is `rotations` steps from its
// settled order.
struct RotationEvent {
    std::uint32_t pixel;
    std::uint8_t rotations;
};

// How the polygons' vertex orders change during the picture after their first
// solve: replayed changes for those that only primary rays can rotate
// (events[start[p]] to events[start[p + 1]], in pixel order), and a mark for
// those that a shadow ray may rotate (mayRotate), whose pixels are traced in
// order.
struct RotationPlan {
    std::vector<std::uint32_t> start;
    std::vector<RotationEvent> events;
    std::vector<std::uint8_t> mayRotate;
};

// The plan in pieces: sized by planFor, each run of PlanRun polygons planned
// with its events kept apart (in any order, on any thread), then the runs
// joined in their order. Until joined, start[p + 1] holds polygon p's count.
inline constexpr std::size_t PlanRun = 256;
RotationPlan planFor(std::size_t polygons);
// Calls body(begin, end, events) for each run of PlanRun of count polygons,
// the runs taken by the pool's threads as they go, while the calling thread
// runs meanwhile() and then joins them; gives each run's events.
template <class Body, class Meanwhile>
std::vector<std::vector<RotationEvent>> forPlanRuns(std::size_t count, WorkerPool& pool,
                                                    Body&& body, Meanwhile&& meanwhile) {
    const std::size_t runs = (count + PlanRun - 1) / PlanRun;
    std::vector<std::vector<RotationEvent>> events(runs);
    const int runCount = static_cast<int>(runs);
    parallelForSlotsWhile(
        pool, runCount, runCount,
        [&](int, int first, int last) {
            for (int r = first; r < last; ++r) {
                const auto run = static_cast<std::size_t>(r);
                body(run * PlanRun, std::min(count, (run + 1) * PlanRun), events[run]);
            }
        },
        meanwhile);
    return events;
}
// Plans the settled polygons first to end - 1.
void planRun(const PolygonList& settled, std::size_t first, std::size_t end, RotationPlan& plan,
             std::vector<RotationEvent>& events);
void joinPlan(RotationPlan& plan, const std::vector<std::vector<RotationEvent>>& runs);

// What the plan assumes of the camera and the sun, for the tests that hold
// it to the literal definitions.

// The pixel range pixelsSeeing gives reaches PixelMargin pixels past the
// projection of a box; a box that reaches within EyeGap of the eye's plane
// z = EyePoint.z takes the whole picture.
inline constexpr int PixelMargin = 2;
inline constexpr float EyeGap = 1.0f;
struct PixelRange {
    int c0, c1, r0, r1;
    bool empty;
};
// The pixels whose primary rays can meet the polygon's box.
PixelRange pixelsSeeing(const Polygon& polygon);
// The column and row (not rounded) of the primary ray through a point in
// front of the eye: the inverse of primaryRayEnd.
void pixelOf(double x, double y, double z, double& column, double& row);

// A box of directions, least and greatest corner.
struct DirectionBox {
    float lo[3], hi[3];
};
// The directions that every shadow ray keeps to: LightDirection give or take
// a slack far above the rounding of the rays' ends.
DirectionBox shadowDirections();
// The directions of every primary ray of the picture.
DirectionBox pictureDirections();
// Whether a shadow ray may rotate the settled polygon again (its mark).
bool shadowRaysMayRotate(const Polygon& settled);

}  // namespace fastroute
