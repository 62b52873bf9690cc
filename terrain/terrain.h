// The terrain module: the Polygon record (terrain/polygon.h), the classic
// height map's preparation (terrain/heightmap.h), the fine height map
// (terrain/fine_map.h) with the blur both share (terrain/blur.h), and the
// mesh.
#pragma once

#include <cstddef>

#include "common/common.h"
#include "common/parallel.h"
#include "terrain/fine_map.h"
#include "terrain/heightmap.h"
#include "terrain/polygon.h"

// The polygons of a terrain mesh, 49794: two per grid cell, four per step
// along the edges (the aprons), eight at the corners.
inline constexpr std::size_t TerrainPolygons =
    2 * (MapWidth - 1) * (MapHeight - 1) + 4 * (MapWidth - 1) + 4 * (MapHeight - 1) + 8;

// The 49794 polygons: grid cells, the four aprons, the eight corners.
// Prints "     Created <n> polygons".
// The grid cells are made on the pool's threads.
PolygonList buildTerrainMesh(const HeightMap& map);
PolygonList buildTerrainMesh(const HeightMap& map, WorkerPool& pool);
