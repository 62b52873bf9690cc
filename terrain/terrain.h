// Height-map smoothing and the terrain mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/common.h"
#include "common/parallel.h"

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

// Sized first and then filled on the pool's threads (buildTerrainMesh): the
// allocator leaves the polygons unwritten until then, not zeroed on one.
using PolygonList = std::vector<Polygon, UninitializedAllocator<Polygon>>;

// Separable 21-tap blur (weights 1 / (|k| + 4)^2, clamped taps), in place.
void blurHeightMap(HeightMap& map);

// Scale-down by the constant factor 1: a fresh copy; the source is released.
HeightMap scaleDownHeightMap(HeightMap&& map);

// (255 - byte) >> 3 at column x, row 127 - z; 0 <= x <= 191, 0 <= z <= 127.
int gridHeight(const HeightMap& map, int x, int z);

// The polygons of a terrain mesh, 49794: two per grid cell, four per step
// along the edges (the aprons), eight at the corners.
inline constexpr std::size_t TerrainPolygons =
    2 * (MapWidth - 1) * (MapHeight - 1) + 4 * (MapWidth - 1) + 4 * (MapHeight - 1) + 8;

// The 49794 polygons: grid cells, the four aprons, the eight corners.
// Prints "     Created <n> polygons".
// The grid cells are made on the pool's threads.
PolygonList buildTerrainMesh(const HeightMap& map);
PolygonList buildTerrainMesh(const HeightMap& map, WorkerPool& pool);
