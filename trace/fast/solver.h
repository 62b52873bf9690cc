// What a polygon's solves share that does not depend on the ray, worked out
// once per polygon before tracing.
#pragma once

#include <cstdint>

#include "terrain/terrain.h"

namespace fastroute {

// The axis order the solves take, its vertex 0 and edges (the same float
// differences as the literal solve's), and the two ray-free products. A
// solve then reads these 48 bytes instead of the polygon's 120.
struct FastSolver {
    float v0[3] = {}, e1[3] = {}, e2[3] = {};
    float c = 0, gr = 0;
    std::uint8_t p = 0;      // the order of AxisOrders that starts with axis p
    bool usable = false;     // false: no order has both pivots (degenerate)
    bool mayRotate = false;  // a shadow ray may change its vertex order again
    bool replayed = false;   // primary rays change its order during the picture
};

// The solver data of a polygon in its present vertex order (flags unset).
FastSolver solverOf(const Polygon& polygon);

}  // namespace fastroute
