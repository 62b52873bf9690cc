#include "bench/indexed_mesh.h"

#include <algorithm>
#include <array>

#include "terrain/heightmap.h"
#include "terrain/mesh.h"

namespace {

constexpr float BorderHeight = 8.0f;
constexpr float BorderWidth = 50.0f;
constexpr int SpanX = MapWidth - 1;   // 191
constexpr int SpanZ = MapHeight - 1;  // 127

// Where a corner lies along one axis, as in the mesh's tables: on a grid
// line (the step's, the next, the first or the last) or on the border's
// outer line before the first or beyond the last.
enum class At : std::uint8_t { Step, Next, First, Last, Before, Beyond };
struct Corner {
    At x;
    At z;
};
using Triangle = std::array<Corner, 3>;

constexpr At S = At::Step, N = At::Next, F = At::First, L = At::Last, B = At::Before,
             O = At::Beyond;

// The mesh's triangles in its order: each cell's two, the aprons along z
// (per column step) and along x (per row step), then the corners.
constexpr std::array<Triangle, 2> CellTriangles{{
    {{{S, S}, {N, S}, {S, N}}},
    {{{N, S}, {N, N}, {S, N}}},
}};
constexpr std::array<Triangle, 4> ZEdgeAprons{{
    {{{S, F}, {S, B}, {N, F}}},
    {{{N, F}, {S, B}, {N, B}}},
    {{{S, O}, {S, L}, {N, O}}},
    {{{N, O}, {S, L}, {N, L}}},
}};
constexpr std::array<Triangle, 4> XEdgeAprons{{
    {{{F, S}, {F, N}, {B, S}}},
    {{{B, S}, {F, N}, {B, N}}},
    {{{O, S}, {O, N}, {L, S}}},
    {{{L, S}, {O, N}, {L, N}}},
}};
constexpr std::array<Triangle, 8> CornerTriangles{{
    {{{F, F}, {B, F}, {F, B}}},
    {{{B, F}, {B, B}, {F, B}}},
    {{{O, F}, {L, F}, {O, B}}},
    {{{L, F}, {L, B}, {O, B}}},
    {{{F, O}, {B, O}, {F, L}}},
    {{{B, O}, {B, L}, {F, L}}},
    {{{O, O}, {L, O}, {O, L}}},
    {{{L, O}, {L, L}, {O, L}}},
}};

// The vertex numbering of a width x height grid (indexedVertexCount's order).
struct Numbering {
    std::uint32_t width, height;
    std::uint32_t beforeZ, beyondZ, beforeX, beyondX, corners;
};

Numbering numberingOf(int width, int height) {
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::uint32_t grid = w * h;
    return {w, h, grid, grid + w, grid + 2 * w, grid + 2 * w + h, grid + 2 * w + 2 * h};
}

// The grid line of `at` for the step, or -1 for an outer line.
int lineOf(At at, int step, std::uint32_t points) {
    switch (at) {
        case At::Step:
            return step;
        case At::Next:
            return step + 1;
        case At::First:
            return 0;
        case At::Last:
            return static_cast<int>(points) - 1;
        default:
            return -1;
    }
}

std::uint32_t vertexOf(const Numbering& n, Corner corner, int stepX, int stepZ) {
    const int i = lineOf(corner.x, stepX, n.width), j = lineOf(corner.z, stepZ, n.height);
    const auto ui = static_cast<std::uint32_t>(i), uj = static_cast<std::uint32_t>(j);
    if (i >= 0 && j >= 0) return n.width * uj + ui;
    if (i >= 0) return (corner.z == At::Before ? n.beforeZ : n.beyondZ) + ui;
    if (j >= 0) return (corner.x == At::Before ? n.beforeX : n.beyondX) + uj;
    return n.corners + (corner.x == At::Beyond ? 1u : 0u) + (corner.z == At::Beyond ? 2u : 0u);
}

template <std::size_t Count>
std::uint32_t* putTriangles(std::uint32_t* out, const Numbering& n,
                            const std::array<Triangle, Count>& triangles, int stepX, int stepZ) {
    for (const Triangle& t : triangles)
        for (const Corner& corner : t) *out++ = vertexOf(n, corner, stepX, stepZ);
    return out;
}

// Grid line g of an axis of `points` spanning `span`, as the mesh places it.
float lineCoordinate(int span, int g, int points) {
    return static_cast<float>(span * g) / static_cast<float>(points - 1);
}

void putVertex(float* vertices, std::uint32_t k, float x, float y, float z) {
    vertices[3 * std::size_t{k}] = x;
    vertices[3 * std::size_t{k} + 1] = y;
    vertices[3 * std::size_t{k} + 2] = z;
}

}  // namespace

std::size_t indexedVertexCount(int width, int height) {
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return w * h + 2 * w + 2 * h + 4;
}

void fillIndexedMesh(const FineHeightMap& map, float* vertices, std::uint32_t* indices,
                     WorkerPool& pool) {
    const int width = map.width, height = map.height;
    const Numbering n = numberingOf(width, height);
    parallelForSlots(pool, height, std::min(height, 1024), [&](int, int first, int last) {
        for (int r = first; r < last; ++r) {
            const float z = lineCoordinate(SpanZ, r, height);
            for (int c = 0; c < width; ++c) {
                const std::uint32_t k =
                    n.width * static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(c);
                putVertex(vertices, k, lineCoordinate(SpanX, c, width),
                          static_cast<float>(map.values[k]) / 2048.0f, z);
            }
        }
    });
    const float before = -BorderWidth;
    const float beyondX = static_cast<float>(SpanX) + BorderWidth;
    const float beyondZ = static_cast<float>(SpanZ) + BorderWidth;
    for (int c = 0; c < width; ++c) {
        const float x = lineCoordinate(SpanX, c, width);
        putVertex(vertices, n.beforeZ + static_cast<std::uint32_t>(c), x, BorderHeight, before);
        putVertex(vertices, n.beyondZ + static_cast<std::uint32_t>(c), x, BorderHeight, beyondZ);
    }
    for (int r = 0; r < height; ++r) {
        const float z = lineCoordinate(SpanZ, r, height);
        putVertex(vertices, n.beforeX + static_cast<std::uint32_t>(r), before, BorderHeight, z);
        putVertex(vertices, n.beyondX + static_cast<std::uint32_t>(r), beyondX, BorderHeight, z);
    }
    putVertex(vertices, n.corners, before, BorderHeight, before);
    putVertex(vertices, n.corners + 1, beyondX, BorderHeight, before);
    putVertex(vertices, n.corners + 2, before, BorderHeight, beyondZ);
    putVertex(vertices, n.corners + 3, beyondX, BorderHeight, beyondZ);

    // The cells column after column, as the mesh lists them.
    const int cellsX = width - 1, cellsZ = height - 1;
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
