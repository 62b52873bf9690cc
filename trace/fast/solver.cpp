/*
 * Works out the parts of a polygon's solve that no ray enters: vertex 0, the edges, the first axis
 * order with both pivots and its two products; without such an order, p, c and gr stay zero.
 */
#include "trace/fast/solver.h"

#include "trace/elimination.h"
#include "trace/trace.h"

namespace fastroute {

FastSolver solverOf(const Polygon& polygon) {
    FastSolver s;
    const PolygonEdges g = edgesOf(polygon);
    const float e1[3] = {g.e1.x, g.e1.y, g.e1.z}, e2[3] = {g.e2.x, g.e2.y, g.e2.z};
    for (int a = 0; a < 3; ++a) {
        s.v0[a] = axis(g.v0, a);
        s.e1[a] = e1[a];
        s.e2[a] = e2[a];
    }
    const int k = firstSolvableOrder(g);
    s.usable = k >= 0;
    if (s.usable) {
        const int p = AxisOrders[k][0], q = AxisOrders[k][1], r = AxisOrders[k][2];
        s.p = static_cast<std::uint8_t>(p);
        s.c = pivotC(e1, e2, p, q);
        s.gr = pivotGr(e1, e2, p, r);
    }
    return s;
}

}  // namespace fastroute
