// The quick screen of the rotation plan (rotation_plan.cpp): one test in float
// on a polygon's normal and edge scale that settles, for most polygons, that
// no line of a box of directions can rotate it in any vertex order, without
// the bound's terms for each order. A polygon it does not settle goes to the
// full test; the screen never decides anything the full test would not.
#pragma once

#include <cstdint>

#include "terrain/terrain.h"
#include "trace/fast/rotation_plan.h"

namespace fastroute {

// The screen runs on this many polygons side by side.
inline constexpr int ScreenLanes = 8;

// Per polygon, nonzero where the screen settles it: for the shadow rays
// (directions in `shadow`) and for the primary rays of its pixel range
// (within `picture`, the directions of all of them).
struct Screened {
    std::int32_t shadow[ScreenLanes], primary[ScreenLanes];
};

// Screens polygons[0] to polygons[count - 1], 1 <= count <= ScreenLanes.
void screenPolygons(const Polygon* polygons, int count, const DirectionBox& shadow,
                    const DirectionBox& picture, Screened& out);

// The directions, within `picture`, that the screen takes for the primary
// rays of pixelsSeeing(polygon): those towards its box's corners, widened by
// ScreenReach in x and y.
DirectionBox primaryScreenBox(const Polygon& polygon, const DirectionBox& picture);

}  // namespace fastroute
