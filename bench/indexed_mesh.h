// The terrain mesh as a tracer with indexed triangles takes it: each grid
// point and border point once, and three vertex indices per triangle. The
// triangles are buildFineMesh's (terrain/mesh.h), in its order and with its
// positions to the bit, so that a peer traces what we trace from a tenth of
// the memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/common.h"
#include "common/parallel.h"
#include "terrain/fine_map.h"

// Vertices of the mesh of a width x height grid: the grid points (c, r) at
// width * r + c, then the border's outer points: one per column before z = 0
// and one beyond z = 127, one per row before x = 0 and one beyond x = 191,
// and the four outer corners.
std::size_t indexedVertexCount(int width, int height);

// Writes the mesh of the map: x, y, z of each vertex (3 * indexedVertexCount
// floats) and the vertex indices of each triangle (3 * meshPolygonCount
// indices), on the pool's threads.
void fillIndexedMesh(const FineHeightMap& map, float* vertices, std::uint32_t* indices,
                     WorkerPool& pool);
