// The line/triangle solve of one polygon (intersect.cpp).
#pragma once

#include "common/common.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"

// Axis orders tried by the solver, as (p, q, r) with 0 = x, 1 = y, 2 = z.
inline constexpr int AxisOrders[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

// One elimination attempt for S + t D = V0 + a E1 + b E2 along (p, q, r),
// one of AxisOrders.
// Writes a, b, t and the hit point only on success.
bool solveTriangleSystem(Vec3 v0, Vec3 e1, Vec3 e2, Vec3 s, Vec3 d, const int order[3], float& a,
                         float& b, float& t, Vec3& hit);

// Shifts the five per-vertex triples by one: new vertex 0 = old vertex 1.
void rotateVertices(Polygon& polygon);

// What a pass of the solve starts from, in the polygon's present vertex
// order: vertex 0 and the edges to vertices 1 and 2, float differences.
struct PolygonEdges {
    Vec3 v0, e1, e2;
};
PolygonEdges edgesOf(const Polygon& polygon);

// The first of AxisOrders whose first two pivots (E1[p] and C) are not zero,
// or -1: a pass can only succeed from there on.
int firstSolvableOrder(const PolygonEdges& edges);

float axis(Vec3 v, int k);           // component 0 = x, 1 = y, 2 = z
Cube boxOf(const Polygon& polygon);  // the polygon's own box as a cube

// Box rejection, then up to three passes of the three axis orders with a
// vertex rotation after each failed pass. A rotation stays in the stored
// polygon. Outputs are written only when true is returned.
bool intersectPolygon(Polygon& polygon, float& a, float& b, float& t, float& qx, float& qy,
                      float& qz, float sx, float sy, float sz, float px, float py, float pz);
