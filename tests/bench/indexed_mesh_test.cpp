/*
 * Checks that the indexed mesh describes the same triangles as the plain polygon lists, in the
 * same order and with the same corners. Each test makes a height map, has indexedOf fill the
 * vertex and index arrays, and passes them with the polygon list built from the same map to
 * expectSameTriangles, which looks up each corner through its index. Random fine maps are held
 * against buildFineMesh, a blurred classic map against buildTerrainMesh.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/indexed_mesh.h"
#include "common/parallel.h"
#include "terrain/mesh.h"
#include "terrain/terrain.h"
#include "tests/support/test_support.h"

namespace {

// Three floats x, y, z for each vertex and three indices for each triangle. An index counts
// vertices, not floats.
struct Indexed {
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};

// The arrays get their full size first, because fillIndexedMesh is handed bare pointers and can't
// grow them.
Indexed indexedOf(const FineHeightMap& map, WorkerPool& pool) {
    Indexed out{std::vector<float>(3 * indexedVertexCount(map.width, map.height)),
                std::vector<std::uint32_t>(3 * meshPolygonCount(map.width, map.height))};
    fillIndexedMesh(map, out.vertices.data(), out.indices.data(), pool);
    return out;
}

// Triangle for triangle and corner for corner the mesh's positions, to the
// bit; and every vertex is used, so none is written out of place unseen.
void expectSameTriangles(const Indexed& indexed, const PolygonList& mesh) {
    ASSERT_EQ(indexed.indices.size(), 3 * mesh.size());
    std::vector<bool> used(indexed.vertices.size() / 3);
    for (std::size_t t = 0; t < mesh.size(); ++t)
        for (int v = 0; v < 3; ++v) {
            const std::uint32_t k = indexed.indices[3 * t + static_cast<std::size_t>(v)];
            // Must come before k is used to reach into used and vertices.
            ASSERT_LT(k, used.size()) << "triangle " << t;
            used[k] = true;
            const float* p = &indexed.vertices[3 * std::size_t{k}];
            ASSERT_EQ(p[0], mesh[t].posX[v]) << "triangle " << t << " corner " << v;
            ASSERT_EQ(p[1], mesh[t].posY[v]) << "triangle " << t << " corner " << v;
            ASSERT_EQ(p[2], mesh[t].posZ[v]) << "triangle " << t << " corner " << v;
        }
    for (std::size_t k = 0; k < used.size(); ++k) EXPECT_TRUE(used[k]) << "vertex " << k;
}

TEST(IndexedMesh, HasTheFineMeshsTrianglesInItsOrder) {
    const struct { int width, height; } cases[] = {{2, 2}, {2, 5}, {5, 4}, {37, 23}, {301, 77}};
    WorkerPool pool(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const FineHeightMap map = randomFineMap(c.width, c.height, 3);
        // The sum equals (width + 2) * (height + 2): for 2 x 5 it is 10 + 4 + 10 + 4 = 28 = 4 * 7.
        EXPECT_EQ(indexedVertexCount(c.width, c.height),
                  std::size_t(c.width) * c.height + 2 * c.width + 2 * c.height + 4);
        expectSameTriangles(indexedOf(map, pool), buildFineMesh(map, pool));
    }
}

TEST(IndexedMesh, OfTheClassicMapIsTheClassicMesh) {
    std::mt19937 rng(8);
    HeightMap classic(std::size_t{MapWidth} * MapHeight);
    for (auto& byte : classic) byte = static_cast<std::uint8_t>(rng() & 0xFFu);
    blurHeightMap(classic);
    WorkerPool pool(3);
    expectSameTriangles(indexedOf(fineMapOfClassic(classic), pool),
                        buildTerrainMesh(classic, pool));
}

}  // namespace
