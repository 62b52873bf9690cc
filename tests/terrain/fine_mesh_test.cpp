#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "terrain/terrain.h"
#include "tests/support/test_support.h"

namespace {

bool sameBytes(const PolygonList& a, const PolygonList& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Polygon)) == 0;
}

TEST(FineMesh, HasTwoPolygonsPerCellFourPerEdgeStepAndEightCorners) {
    const struct {
        int width, height;
        std::size_t polygons;
    } cases[] = {
        {2, 2, 18}, {2, 3, 24}, {5, 4, 60}, {192, 128, 49794}, {300, 200, 121002},
    };
    WorkerPool pool(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(meshPolygonCount(c.width, c.height), c.polygons);
        EXPECT_EQ(buildFineMesh(randomFineMap(c.width, c.height, 1), pool).size(), c.polygons);
    }
    EXPECT_EQ(meshPolygonCount(3072, 2048), 12593154u);
}

// The classic mesh is the fine one of a 192 x 128 map of 2048 times its
// heights, to the last bit.
TEST(FineMesh, OfTheClassicHeightsIsTheClassicMesh) {
    std::mt19937 rng(5);
    HeightMap classic(std::size_t{MapWidth} * MapHeight);
    for (auto& byte : classic) byte = static_cast<std::uint8_t>(rng() & 0xFFu);
    blurHeightMap(classic);
    const FineHeightMap fine = fineMapOfClassic(classic);
    WorkerPool pool(3);
    EXPECT_TRUE(sameBytes(buildFineMesh(fine, pool), buildTerrainMesh(classic, pool)));
}

TEST(FineMesh, SameBitsOnAnyNumberOfThreads) {
    const FineHeightMap map = randomFineMap(301, 77, 9);
    WorkerPool one(1), seven(7);
    EXPECT_TRUE(sameBytes(buildFineMesh(map, one), buildFineMesh(map, seven)));
}

struct Size {
    int width, height;
};

struct Point {
    float x, y, z;
};

Point vertex(const Polygon& p, int k) { return {p.posX[k], p.posY[k], p.posZ[k]}; }

void expectPoint(Point got, Point expected) {
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.z, expected.z);
}

// The grid spans 0 to 191 and 0 to 127 at any size, row 0 at z = 0, with
// heights value / 2048; the apron and corner points lie 50 out at height 8.
TEST(FineMesh, PutsTheGridPointsOnTheClassicSpanAndTheBorderAroundIt) {
    for (const Size size : {Size{2, 2}, {7, 3}, {300, 200}}) {
        const int width = size.width, height = size.height;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        FineHeightMap map = randomFineMap(width, height, 3);
        const auto value = [&](int c, int r) {
            return map.values[static_cast<std::size_t>(width) * r + c];
        };
        map.values[0] = 65535;  // the largest height, 31.99951171875, exactly
        WorkerPool pool(2);
        const PolygonList mesh = buildFineMesh(map, pool);
        const auto h = [&](int c, int r) { return static_cast<float>(value(c, r)) / 2048.0f; };
        const int lastC = width - 1, lastR = height - 1;
        const std::size_t cellsX = width - 1, cellsZ = height - 1;
        const std::size_t zAprons = 2 * cellsX * cellsZ, xAprons = zAprons + 4 * cellsX;
        const std::size_t corners = xAprons + 4 * cellsZ;
        ASSERT_EQ(mesh.size(), corners + 8);

        // Cell (0, 0) A, the last cell's B, and a cell inside: x = 191 c /
        // (W - 1), z = 127 r / (H - 1) as floats.
        expectPoint(vertex(mesh[0], 0), {0, 31.99951171875f, 0});
        expectPoint(vertex(mesh[0], 1), {191.0f / static_cast<float>(lastC), h(1, 0), 0});
        expectPoint(vertex(mesh[0], 2), {0, h(0, 1), 127.0f / static_cast<float>(lastR)});
        expectPoint(vertex(mesh[zAprons - 1], 1), {191, h(lastC, lastR), 127});
        const int c = lastC / 2, r = lastR / 2;
        const std::size_t cellA = 2 * (cellsZ * static_cast<std::size_t>(c) + r);
        expectPoint(vertex(mesh[cellA], 0),
                    {static_cast<float>(191 * c) / static_cast<float>(lastC), h(c, r),
                     static_cast<float>(127 * r) / static_cast<float>(lastR)});

        // F1 of the last column step, S3 of the first row step.
        const float lastStepX = static_cast<float>(191 * (lastC - 1)) / static_cast<float>(lastC);
        expectPoint(vertex(mesh[zAprons + 4 * (cellsX - 1)], 1), {lastStepX, 8, -50});
        expectPoint(vertex(mesh[xAprons + 2], 0), {241, 8, 0});
        // K1, K3, K6 and K8 hold the four corner grid points; K2 and K7 the
        // border's outer corners.
        expectPoint(vertex(mesh[corners + 0], 0), {0, h(0, 0), 0});
        expectPoint(vertex(mesh[corners + 1], 1), {-50, 8, -50});
        expectPoint(vertex(mesh[corners + 2], 1), {191, h(lastC, 0), 0});
        expectPoint(vertex(mesh[corners + 5], 2), {0, h(0, lastR), 127});
        expectPoint(vertex(mesh[corners + 6], 0), {241, 8, 177});
        expectPoint(vertex(mesh[corners + 7], 1), {191, h(lastC, lastR), 127});
    }
}

// Whatever the heights and the spacing, every triangle faces down (the
// frame's sign) with the unit texture frame of the classic mesh, and the
// mesh covers x from -50 to 241, z from -50 to 177.
TEST(FineMesh, EveryPolygonFacesDownWhateverTheHeights) {
    for (const Size size : {Size{2, 2}, {3, 7}, {57, 33}, {600, 400}}) {
        const int width = size.width, height = size.height;
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        WorkerPool pool(4);
        const PolygonList mesh = buildFineMesh(randomFineMap(width, height, 17), pool);
        float lowX = 0, highX = 0, lowZ = 0, highZ = 0;
        for (std::size_t i = 0; i < mesh.size(); ++i) {
            const Polygon& p = mesh[i];
            ASSERT_LT(p.normal.y, 0.0f) << "polygon " << i;
            const float du1 = p.texU[1] - p.texU[0], dv1 = p.texV[1] - p.texV[0];
            const float du2 = p.texU[2] - p.texU[0], dv2 = p.texV[2] - p.texV[0];
            ASSERT_EQ(du1 * dv2 - du2 * dv1, 1.0f) << "polygon " << i;
            lowX = std::min(lowX, p.minX);
            highX = std::max(highX, p.maxX);
            lowZ = std::min(lowZ, p.minZ);
            highZ = std::max(highZ, p.maxZ);
        }
        EXPECT_EQ(lowX, -50.0f - 0.001f);
        EXPECT_EQ(highX, 241.0f + 0.001f);
        EXPECT_EQ(lowZ, -50.0f - 0.001f);
        EXPECT_EQ(highZ, 177.0f + 0.001f);
    }
}

}  // namespace

// Routes that keep the map make each polygon alone: the same bytes as the
// list's, border and corners included, and the cells' shapes the same
// vertices and box.
TEST(FineMesh, EachPolygonMadeAloneIsTheListsPolygon) {
    WorkerPool pool(3);
    for (const auto& [width, height] : {std::pair{2, 2}, {2, 5}, {7, 3}, {40, 29}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const FineHeightMap map = randomFineMap(width, height, 23);
        const PolygonList mesh = buildFineMesh(map, pool);
        const std::size_t cells = 2 * std::size_t(width - 1) * std::size_t(height - 1);
        std::vector<float> xs, zs;
        for (int c = 0; c < width; ++c) xs.push_back(gridLineX(c, width));
        for (int r = 0; r < height; ++r) zs.push_back(gridLineZ(r, height));
        for (std::size_t i = 0; i < mesh.size(); ++i) {
            const Polygon alone = fineMeshPolygon(map, i);
            ASSERT_EQ(std::memcmp(&alone, &mesh[i], sizeof(Polygon)), 0) << "polygon " << i;
            if (i >= cells) continue;
            const Polygon shape = fineCellShape(map, xs, zs, i);
            ASSERT_EQ(std::memcmp(shape.posX, mesh[i].posX, 9 * sizeof(float)), 0) << i;
            ASSERT_EQ(std::memcmp(&shape.minX, &mesh[i].minX, 6 * sizeof(float)), 0) << i;
        }
    }
}
