/*
 * Builds the terrain mesh with shared vertices, so that a position is stored once and triangles
 * refer to it by number. numberingOf fixes where each group of vertices starts, and both halves of
 * fillIndexedMesh go by it: the first writes positions at those numbers, the second turns the
 * triangle tables of mesh_layout into the same numbers through putTriangles and vertexOf. A change
 * of layout therefore has to reach numberingOf, vertexOf, indexedVertexCount and the vertex loops
 * together.
 */
#include "bench/indexed_mesh.h"

#include <algorithm>
#include <array>

#include "terrain/heightmap.h"
#include "terrain/mesh.h"
#include "terrain/mesh_layout.h"

namespace {

using namespace mesh_layout;

// The vertex numbering of a width x height grid (indexedVertexCount's order).
struct Numbering {
    std::uint32_t width, height;
    // The first number of each border group; the groups follow the grid points without gaps.
    std::uint32_t beforeZ, beyondZ, beforeX, beyondX, corners;
};

// A 3 x 2 grid takes 0 to 5 for its own points, then beforeZ is 6, beyondZ 9, beforeX 12, beyondX
// 14 and corners 16.
Numbering numberingOf(int width, int height) {
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::uint32_t grid = w * h;
    return {w, h, grid, grid + w, grid + 2 * w, grid + 2 * w + h, grid + 2 * w + 2 * h};
}

std::uint32_t vertexOf(const Numbering& n, const TableVertex& corner, int stepX, int stepZ) {
    const int i = gridLine(corner.x, stepX, static_cast<int>(n.width)),
              j = gridLine(corner.z, stepZ, static_cast<int>(n.height));
    // A negative i or j wraps round here, which does no harm: ui and uj are used only where their
    // own line was found to be 0 or more.
    const auto ui = static_cast<std::uint32_t>(i), uj = static_cast<std::uint32_t>(j);
    if (i >= 0 && j >= 0) return n.width * uj + ui;
    if (i >= 0) return (corner.z == At::Before ? n.beforeZ : n.beyondZ) + ui;
    if (j >= 0) return (corner.x == At::Before ? n.beforeX : n.beyondX) + uj;
    // Off the grid both ways: 1 is added for the far x side and 2 for the far z side, the order in
    // which fillIndexedMesh writes the corners.
    return n.corners + (corner.x == At::Beyond ? 1u : 0u) + (corner.z == At::Beyond ? 2u : 0u);
}

template <std::size_t Count>
std::uint32_t* putTriangles(std::uint32_t* out, const Numbering& n,
                            const std::array<TableTriangle, Count>& triangles, int stepX,
                            int stepZ) {
    for (const TableTriangle& t : triangles)
        for (const TableVertex& corner : t) *out++ = vertexOf(n, corner, stepX, stepZ);
    // The position after the last index written, from which the next call carries on.
    return out;
}

// The index is widened before it is multiplied, so 3 * k can't overflow 32 bits.
void putVertex(float* vertices, std::uint32_t k, float x, float y, float z) {
    vertices[3 * std::size_t{k}] = x;
    vertices[3 * std::size_t{k} + 1] = y;
    vertices[3 * std::size_t{k} + 2] = z;
}

}  // namespace

// The end of numberingOf's layout, corners + 4: 20 for a 3 x 2 grid.
std::size_t indexedVertexCount(int width, int height) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return w * h + 2 * w + 2 * h + 4;
}

void fillIndexedMesh(const FineHeightMap& map, float* vertices, std::uint32_t* indices,
                     WorkerPool& pool) {
    const int width = map.width, height = map.height;
    const Numbering n = numberingOf(width, height);
    // A row writes only its own vertices, so the threads need no lock.
    parallelForSlots(pool, height, std::min(height, 1024), [&](int, int first, int last) {
        for (int r = first; r < last; ++r) {
            const float z = gridLineZ(r, height);
            for (int c = 0; c < width; ++c) {
                const std::uint32_t k =
                    n.width * static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(c);
                putVertex(vertices, k, gridLineX(c, width),
                          static_cast<float>(map.values[k]) / FineValuesPerUnit, z);
            }
        }
    });
    const float before = -BorderWidth;
    const float beyondX = static_cast<float>(SpanX) + BorderWidth;
    const float beyondZ = static_cast<float>(SpanZ) + BorderWidth;
    for (int c = 0; c < width; ++c) {
        const float x = gridLineX(c, width);
        putVertex(vertices, n.beforeZ + static_cast<std::uint32_t>(c), x, BorderHeight, before);
        putVertex(vertices, n.beyondZ + static_cast<std::uint32_t>(c), x, BorderHeight, beyondZ);
    }
    for (int r = 0; r < height; ++r) {
        const float z = gridLineZ(r, height);
        putVertex(vertices, n.beforeX + static_cast<std::uint32_t>(r), before, BorderHeight, z);
        putVertex(vertices, n.beyondX + static_cast<std::uint32_t>(r), beyondX, BorderHeight, z);
    }
    putVertex(vertices, n.corners, before, BorderHeight, before);
    putVertex(vertices, n.corners + 1, beyondX, BorderHeight, before);
    putVertex(vertices, n.corners + 2, before, BorderHeight, beyondZ);
    putVertex(vertices, n.corners + 3, beyondX, BorderHeight, beyondZ);

    // The cells column after column, as the mesh lists them.
    const int cellsX = width - 1, cellsZ = height - 1;
    // Each column of cells has the same number of indices, so a thread finds the start of column i
    // without waiting for the columns before it.
    const std::size_t perColumn = 3 * CellTriangles.size() * static_cast<std::size_t>(cellsZ);
    parallelForSlots(pool, cellsX, std::min(cellsX, 1024), [&](int, int first, int last) {
        for (int i = first; i < last; ++i) {
            std::uint32_t* out = indices + perColumn * static_cast<std::size_t>(i);
            for (int j = 0; j < cellsZ; ++j) out = putTriangles(out, n, CellTriangles, i, j);
        }
    });
    std::uint32_t* out = indices + perColumn * static_cast<std::size_t>(cellsX);
    for (int i = 0; i < cellsX; ++i) out = putTriangles(out, n, ZEdgeAprons, i, 0);
    for (int j = 0; j < cellsZ; ++j) out = putTriangles(out, n, XEdgeAprons, 0, j);
    putTriangles(out, n, CornerTriangles, 0, 0);
}
