// The terrain mesh: two triangles per grid cell, an apron sloping from each
// edge of the grid down to height 8 fifty units further out, and the eight
// corner triangles between the aprons. The grid spans x from 0 to 191 and z
// from 0 to 127 whatever its size, z = 0 at the picture's top row; the whole
// mesh x from -50 to 241 and z from -50 to 177.
//
// Polygon order: the cells column after column (column i outer, row j
// inner), triangles A then B of each; then per column step the aprons F1, F2
// (z = 0) and F3, F4 (z = 127); per row step S1, S2 (x = 0) and S3, S4
// (x = 191); then the corners K1 to K8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/parallel.h"
#include "terrain/fine_map.h"
#include "terrain/polygon.h"

// The polygons of the mesh of a grid of width x height points.
constexpr std::size_t meshPolygonCount(int width, int height) {
    const auto cellsX = static_cast<std::size_t>(width - 1);
    const auto cellsZ = static_cast<std::size_t>(height - 1);
    return 2 * cellsX * cellsZ + 4 * cellsX + 4 * cellsZ + 8;
}

// The polygons of the classic mesh, 49794.
inline constexpr std::size_t TerrainPolygons = meshPolygonCount(MapWidth, MapHeight);

// The classic mesh: grid point (x, z) at x, z with height gridHeight(map, x,
// z). The grid cells are made on the pool's threads.
PolygonList buildTerrainMesh(const HeightMap& map);
PolygonList buildTerrainMesh(const HeightMap& map, WorkerPool& pool);

// The fine mesh: grid point (c, r) at x = 191 c / (W - 1), z = 127 r / (H -
// 1), with height value / 2048. A 192 x 128 map of 2048 times the classic
// heights gives the classic mesh. The grid cells are made on the pool's
// threads.
PolygonList buildFineMesh(const FineHeightMap& map, WorkerPool& pool);

// Polygon `index` of buildFineMesh(map)'s list, made alone: for routes that
// keep the map and no list.
Polygon fineMeshPolygon(const FineHeightMap& map, std::size_t index);
// The same polygon's shape (polygonShape) for a polygon of the cells, the
// first 2 (W - 1) (H - 1), with the grid lines' coordinates given (gridLineX
// and gridLineZ of every line).
Polygon fineCellShape(const FineHeightMap& map, const std::vector<float>& xs,
                      const std::vector<float>& zs, std::size_t index);

// Where the fine mesh puts grid line `line` of `points` lines along x (span
// 191) or z (span 127).
float gridLineX(int line, int points);
float gridLineZ(int line, int points);

// The classic map as a 192 x 128 fine map whose mesh is the classic one.
FineHeightMap fineMapOfClassic(const HeightMap& map);

// "     Created <n> polygons", the console's line after the mesh.
std::string polygonCountLine(std::size_t n);
