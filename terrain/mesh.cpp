#include <array>
#include <iostream>

#include "terrain/terrain.h"

namespace {

constexpr int GridLastX = MapWidth - 1;   // 191
constexpr int GridLastZ = MapHeight - 1;  // 127
constexpr float BorderHeight = 8.0f;
constexpr int MeshSize = 2 * GridLastX * GridLastZ + 4 * GridLastX + 4 * GridLastZ + 8;

// One vertex of a triangle table. x and z are offsets that the pass adds its
// step to (or absolute where the pass keeps that axis fixed); the height is
// the grid's there, or the flat border's.
struct TableVertex {
    int x;
    int z;
    bool onGrid;
    float u;
    float v;
};
using TableTriangle = std::array<TableVertex, 3>;

constexpr bool G = true;   // height from the grid
constexpr bool B = false;  // border height 8

// Grid cell (x, z): A, then B. Step added to x and z.
constexpr std::array<TableTriangle, 2> CellTriangles{{
    {{{0, 0, G, 0, 0}, {1, 0, G, 1, 0}, {0, 1, G, 0, 1}}},
    {{{1, 0, G, 1, 0}, {1, 1, G, 1, 1}, {0, 1, G, 0, 1}}},
}};

// Aprons on the edges z = 0 (F1, F2) and z = 127 (F3, F4). Step added to x.
constexpr std::array<TableTriangle, 4> ZEdgeAprons{{
    {{{0, 0, G, 0, 1}, {0, -50, B, 0, 0}, {1, 0, G, 1, 1}}},
    {{{1, 0, G, 1, 1}, {0, -50, B, 0, 0}, {1, -50, B, 1, 0}}},
    {{{0, 177, B, 0, 1}, {0, 127, G, 0, 0}, {1, 177, B, 1, 1}}},
    {{{1, 177, B, 1, 1}, {0, 127, G, 0, 0}, {1, 127, G, 1, 0}}},
}};

// Aprons on the edges x = 0 (S1, S2) and x = 191 (S3, S4). Step added to z.
constexpr std::array<TableTriangle, 4> XEdgeAprons{{
    {{{0, 0, G, 1, 0}, {0, 1, G, 1, 1}, {-50, 0, B, 0, 0}}},
    {{{-50, 0, B, 0, 0}, {0, 1, G, 1, 1}, {-50, 1, B, 0, 1}}},
    {{{241, 0, B, 1, 0}, {241, 1, B, 1, 1}, {191, 0, G, 0, 0}}},
    {{{191, 0, G, 0, 0}, {241, 1, B, 1, 1}, {191, 1, G, 0, 1}}},
}};

// The four 50 x 50 border corners, K1 to K8. Absolute positions.
constexpr std::array<TableTriangle, 8> CornerTriangles{{
    {{{0, 0, G, 1, 1}, {-50, 0, B, 0, 1}, {0, -50, B, 1, 0}}},
    {{{-50, 0, B, 0, 1}, {-50, -50, B, 0, 0}, {0, -50, B, 1, 0}}},
    {{{241, 0, B, 1, 1}, {191, 0, G, 0, 1}, {241, -50, B, 1, 0}}},
    {{{191, 0, G, 0, 1}, {191, -50, B, 0, 0}, {241, -50, B, 1, 0}}},
    {{{0, 177, B, 1, 1}, {-50, 177, B, 0, 1}, {0, 127, G, 1, 0}}},
    {{{-50, 177, B, 0, 1}, {-50, 127, B, 0, 0}, {0, 127, G, 1, 0}}},
    {{{241, 177, B, 1, 1}, {191, 177, B, 0, 1}, {241, 127, B, 1, 0}}},
    {{{191, 177, B, 0, 1}, {191, 127, G, 0, 0}, {241, 127, B, 1, 0}}},
}};

Polygon tablePolygon(const HeightMap& map, const TableTriangle& tri, int stepX, int stepZ) {
    float pos[3][3];
    for (int i = 0; i < 3; ++i) {
        const int x = tri[i].x + stepX;
        const int z = tri[i].z + stepZ;
        pos[i][0] = static_cast<float>(x);
        pos[i][1] = tri[i].onGrid ? static_cast<float>(gridHeight(map, x, z)) : BorderHeight;
        pos[i][2] = static_cast<float>(z);
    }
    return Polygon(pos[0][0], pos[0][1], pos[0][2], pos[1][0], pos[1][1], pos[1][2], pos[2][0],
                   pos[2][1], pos[2][2], tri[0].u, tri[0].v, tri[1].u, tri[1].v, tri[2].u,
                   tri[2].v);
}

template <std::size_t Count>
void appendTriangles(PolygonList& list, const HeightMap& map,
                     const std::array<TableTriangle, Count>& triangles, int stepX, int stepZ) {
    for (const TableTriangle& tri : triangles) list.push_back(tablePolygon(map, tri, stepX, stepZ));
}

}  // namespace

PolygonList buildTerrainMesh(const HeightMap& map) {
    WorkerPool alone(1);
    return buildTerrainMesh(map, alone);
}

PolygonList buildTerrainMesh(const HeightMap& map, WorkerPool& pool) {
    // The grid cells, column x after column x, each polygon at its own index.
    constexpr int CellsPerColumn = GridLastZ * static_cast<int>(CellTriangles.size());
    PolygonList list;
    list.reserve(MeshSize);
    list.resize(static_cast<std::size_t>(GridLastX) * CellsPerColumn);
    parallelForSlots(pool, GridLastX, GridLastX, [&](int, int first, int last) {
        for (int x = first; x < last; ++x)
            for (int z = 0; z < GridLastZ; ++z)
                for (std::size_t k = 0; k < CellTriangles.size(); ++k)
                    list[static_cast<std::size_t>(x * CellsPerColumn) +
                         CellTriangles.size() * static_cast<std::size_t>(z) + k] =
                        tablePolygon(map, CellTriangles[k], x, z);
    });
    for (int x = 0; x < GridLastX; ++x) appendTriangles(list, map, ZEdgeAprons, x, 0);
    for (int z = 0; z < GridLastZ; ++z) appendTriangles(list, map, XEdgeAprons, 0, z);
    appendTriangles(list, map, CornerTriangles, 0, 0);
    std::cout << "     Created " << list.size() << " polygons" << std::endl;
    return list;
}
