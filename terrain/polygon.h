// The triangle record of the terrain mesh and the list that holds the mesh.
#pragma once

#include <vector>

#include "common/common.h"

// One triangle: 30 floats in this order. Vertex data is stored per axis.
struct Polygon {
    float posX[3];
    float posY[3];
    float posZ[3];
    float texU[3];
    float texV[3];
    Vec3 normal;                               // unit, right-hand rule over the vertex order
    Vec3 tangent;                              // unit, opposite to the direction in which U grows
    Vec3 bitangent;                            // unit, opposite to the direction in which V grows
    float minX, maxX, minY, maxY, minZ, maxZ;  // vertex box widened by 0.001

    Polygon() = default;
    Polygon(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
            float z2, float u0, float v0, float u1, float v1, float u2, float v2);
};
static_assert(sizeof(Polygon) == 30 * sizeof(float));

// The same triangle's vertices and box alone, all else zero: what a solve
// reads, without the normal's and tangents' square roots.
Polygon polygonShape(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                     float z2);

// Sized first and then filled on the pool's threads (the mesh builders): the
// allocator leaves the polygons unwritten until then, not zeroed on one.
// Polygons are named by std::uint32_t indices.
using PolygonList = std::vector<Polygon, UninitializedAllocator<Polygon>>;
