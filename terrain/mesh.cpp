#include "terrain/mesh.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "terrain/heightmap.h"
#include "terrain/mesh_layout.h"

namespace {

using namespace mesh_layout;

// One axis of the grid: its points and the span they cover from 0.
struct Axis {
    int points;
    int span;
    const float* lines = nullptr;  // the grid lines' coordinates, when known
};

// Grid line g lies at span * g / (points - 1), which is g itself on the
// classic grid (an exact quotient of whole numbers).
float coordinate(At at, int line, const Axis& axis) {
    if (at == At::Before) return -BorderWidth;
    if (at == At::Beyond) return static_cast<float>(axis.span) + BorderWidth;
    if (axis.lines != nullptr) return axis.lines[line];
    return static_cast<float>(axis.span * line) / static_cast<float>(axis.points - 1);
}

// A grid of columns x rows points whose height at (i, j) is height(i, j).
template <class Height>
struct Grid {
    Axis x;
    Axis z;
    Height height;
};

// The table triangle's polygon, or with Shape its shape alone; always made in
// line, so that a row known when compiling decides its cases then.
template <bool Shape = false, class Height>
[[gnu::always_inline]] inline Polygon polygonAt(const Grid<Height>& grid, const TableTriangle& tri,
                                                int stepX, int stepZ) {
    float pos[3][3];
    for (int k = 0; k < 3; ++k) {
        const int i = gridLine(tri[k].x, stepX, grid.x.points),
                  j = gridLine(tri[k].z, stepZ, grid.z.points);
        pos[k][0] = coordinate(tri[k].x, i, grid.x);
        pos[k][1] = i >= 0 && j >= 0 ? grid.height(i, j) : BorderHeight;
        pos[k][2] = coordinate(tri[k].z, j, grid.z);
    }
    if constexpr (Shape)
        return polygonShape(pos[0][0], pos[0][1], pos[0][2], pos[1][0], pos[1][1], pos[1][2],
                            pos[2][0], pos[2][1], pos[2][2]);
    return Polygon(pos[0][0], pos[0][1], pos[0][2], pos[1][0], pos[1][1], pos[1][2], pos[2][0],
                   pos[2][1], pos[2][2], tri[0].u, tri[0].v, tri[1].u, tri[1].v, tri[2].u,
                   tri[2].v);
}

// The same for a row chosen when running.
template <bool Shape = false, class Height>
Polygon tablePolygon(const Grid<Height>& grid, const TableTriangle& tri, int stepX, int stepZ) {
    return polygonAt<Shape>(grid, tri, stepX, stepZ);
}

// Writes a table's triangles for the steps at polygon `at` on, and gives the
// index after them.
template <const auto& Triangles, class Height>
std::size_t putTriangles(PolygonList& list, std::size_t at, const Grid<Height>& grid, int stepX,
                         int stepZ) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((list[at + K] = polygonAt(grid, Triangles[K], stepX, stepZ)), ...);
    }
    (std::make_index_sequence<Triangles.size()>{});
    return at + Triangles.size();
}

// The one builder of both meshes, which differ only in their grid.
template <class Height>
PolygonList buildMesh(const Grid<Height>& grid, WorkerPool& pool) {
    const int cellsX = grid.x.points - 1, cellsZ = grid.z.points - 1;
    PolygonList list(meshPolygonCount(grid.x.points, grid.z.points));
    // The grid cells, column after column, each polygon at its own index.
    const std::size_t perColumn = CellTriangles.size() * static_cast<std::size_t>(cellsZ);
    parallelForSlots(pool, cellsX, std::min(cellsX, 1024), [&](int, int first, int last) {
        for (int i = first; i < last; ++i) {
            std::size_t at = perColumn * static_cast<std::size_t>(i);
            for (int j = 0; j < cellsZ; ++j) at = putTriangles<CellTriangles>(list, at, grid, i, j);
        }
    });
    // The border: a few polygons per edge step, on the calling thread.
    std::size_t at = perColumn * static_cast<std::size_t>(cellsX);
    for (int i = 0; i < cellsX; ++i) at = putTriangles<ZEdgeAprons>(list, at, grid, i, 0);
    for (int j = 0; j < cellsZ; ++j) at = putTriangles<XEdgeAprons>(list, at, grid, 0, j);
    putTriangles<CornerTriangles>(list, at, grid, 0, 0);
    return list;
}

template <class Height>
Grid<Height> gridOf(int columns, int rows, Height height) {
    return {{columns, SpanX}, {rows, SpanZ}, height};
}

// A fine map's grid: value (c, r) at height value / 2048.
auto fineGrid(const FineHeightMap& map) {
    const std::size_t width = static_cast<std::size_t>(map.width);
    return gridOf(map.width, map.height, [&map, width](int c, int r) {
        return static_cast<float>(
                   map.values[width * static_cast<std::size_t>(r) + static_cast<std::size_t>(c)]) /
               FineValuesPerUnit;
    });
}

}  // namespace

PolygonList buildTerrainMesh(const HeightMap& map) {
    WorkerPool alone(1);
    return buildTerrainMesh(map, alone);
}

PolygonList buildTerrainMesh(const HeightMap& map, WorkerPool& pool) {
    return buildMesh(
        gridOf(MapWidth, MapHeight,
               [&](int x, int z) { return static_cast<float>(gridHeight(map, x, z)); }),
        pool);
}

PolygonList buildFineMesh(const FineHeightMap& map, WorkerPool& pool) {
    return buildMesh(fineGrid(map), pool);
}

Polygon fineMeshPolygon(const FineHeightMap& map, std::size_t index) {
    const auto grid = fineGrid(map);
    const int cellsX = map.width - 1, cellsZ = map.height - 1;
    const std::size_t cells =
        CellTriangles.size() * static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(cellsZ);
    if (index < cells) {
        const std::size_t cell = index / CellTriangles.size();
        return tablePolygon(grid, CellTriangles[index % CellTriangles.size()],
                            static_cast<int>(cell / static_cast<std::size_t>(cellsZ)),
                            static_cast<int>(cell % static_cast<std::size_t>(cellsZ)));
    }
    // The border in the list's order: per column step, per row step, corners.
    std::size_t k = index - cells;
    const std::size_t zSteps = ZEdgeAprons.size() * static_cast<std::size_t>(cellsX);
    if (k < zSteps)
        return tablePolygon(grid, ZEdgeAprons[k % ZEdgeAprons.size()],
                            static_cast<int>(k / ZEdgeAprons.size()), 0);
    k -= zSteps;
    const std::size_t xSteps = XEdgeAprons.size() * static_cast<std::size_t>(cellsZ);
    if (k < xSteps)
        return tablePolygon(grid, XEdgeAprons[k % XEdgeAprons.size()], 0,
                            static_cast<int>(k / XEdgeAprons.size()));
    return tablePolygon(grid, CornerTriangles[k - xSteps], 0, 0);
}

Polygon fineCellShape(const FineHeightMap& map, const std::vector<float>& xs,
                      const std::vector<float>& zs, std::size_t index) {
    const std::size_t cell = index / CellTriangles.size();
    const auto cellsZ = static_cast<std::size_t>(map.height - 1);
    auto grid = fineGrid(map);
    grid.x.lines = xs.data();
    grid.z.lines = zs.data();
    const int i = static_cast<int>(cell / cellsZ), j = static_cast<int>(cell % cellsZ);
    // Each row known when compiling, as the builders have it.
    static_assert(CellTriangles.size() == 2);
    return index % 2 == 0 ? polygonAt<true>(grid, CellTriangles[0], i, j)
                          : polygonAt<true>(grid, CellTriangles[1], i, j);
}

float gridLineX(int line, int points) { return coordinate(At::Step, line, {points, SpanX}); }
float gridLineZ(int line, int points) { return coordinate(At::Step, line, {points, SpanZ}); }

FineHeightMap fineMapOfClassic(const HeightMap& map) {
    FineHeightMap fine{MapWidth, MapHeight,
                       std::vector<std::uint16_t>(static_cast<std::size_t>(MapWidth) * MapHeight)};
    for (int r = 0; r < MapHeight; ++r)
        for (int c = 0; c < MapWidth; ++c)
            fine.values[static_cast<std::size_t>(MapWidth) * static_cast<std::size_t>(r) +
                        static_cast<std::size_t>(c)] =
                static_cast<std::uint16_t>(gridHeight(map, c, r) * FineValuesPerUnit);
    return fine;
}

std::string polygonCountLine(std::size_t n) {
    return "     Created " + std::to_string(n) + " polygons";
}
