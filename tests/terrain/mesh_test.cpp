/*
 * Checks the triangle list that buildTerrainMesh makes from a 192 x 128 map of height bytes. Maps
 * with a constant, ramped or random pattern go in, mostly through buildQuietly, and the tests
 * compare polygon count, order, corners, texture coordinates, normals and bounding boxes with
 * values written out by hand. The ramp serves the test of exact corners, the constant maps the
 * tests of exact normals, and the random maps the rules that must hold for any heights. Polygon
 * indices are part of what is tested, so a builder that emits the same triangles in another order
 * fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "terrain/terrain.h"

namespace {

constexpr std::size_t MapSize = std::size_t{MapWidth} * MapHeight;
// Two triangles for each of the 191 x 127 cells between the grid points: 2 * 191 * 127 = 48514.
// These come first in the list, so an index below this is ground and the rest is the border around
// it.
constexpr std::size_t GridPolygons = 48514;

// Sends std::cout into a string while it lives.
struct CoutCapture {
    // Must be declared before previous, whose initialiser already hands this stream's buffer to
    // std::cout. The destructor body puts the old buffer back before this member dies, so
    // std::cout is not left pointing at a dead buffer.
    std::ostringstream text;
    std::streambuf* previous;
    CoutCapture() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
};

PolygonList buildQuietly(const HeightMap& map) {
    CoutCapture capture;
    return buildTerrainMesh(map);
}

// The standard fixes the output of mt19937 for a given seed, so a failing seed gives the same map
// on every platform. The mask keeps the low 8 bits of each number.
HeightMap randomMap(unsigned seed) {
    std::mt19937 rng(seed);
    HeightMap map(MapSize);
    for (auto& byte : map) byte = static_cast<std::uint8_t>(rng() & 0xFFu);
    return map;
}

// Heights of neighbouring grid points all differ, so any mixed-up vertex shows.
HeightMap rampMap() {
    // A step of 8 is one step of height, as heights are (255 - byte) >> 3: byte 8 gives 30 and
    // byte 16 gives 29. One column on changes the height by 1 and one row on by 5, modulo 32, so
    // the corners of a cell all differ.
    HeightMap map(MapSize);
    for (int row = 0; row < MapHeight; ++row)
        for (int col = 0; col < MapWidth; ++col)
            map[std::size_t{MapWidth} * row + col] =
                static_cast<std::uint8_t>(8 * ((col + 5 * row) % 32));
    return map;
}

struct Vertex {
    float x, y, z, u, v;
};

// Exact comparison works because the expected values are small whole numbers, which a float holds
// exactly.
void expectPolygon(const Polygon& p, const std::array<Vertex, 3>& expected) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "vertex " << i);
        EXPECT_EQ(p.posX[i], expected[i].x);
        EXPECT_EQ(p.posY[i], expected[i].y);
        EXPECT_EQ(p.posZ[i], expected[i].z);
        EXPECT_EQ(p.texU[i], expected[i].u);
        EXPECT_EQ(p.texV[i], expected[i].v);
    }
}

// The driver prints the count line; the builder prints nothing.
TEST(TerrainMesh, AlwaysHas49794PolygonsAndLeavesTheCountLineToTheDriver) {
    // The capture is made anew for each map, so output from one build cannot be blamed on the
    // next.
    for (const HeightMap& map : {HeightMap(MapSize, 0), HeightMap(MapSize, 255), randomMap(1)}) {
        CoutCapture capture;
        const PolygonList mesh = buildTerrainMesh(map);
        EXPECT_EQ(mesh.size(), 49794u);
        EXPECT_EQ(capture.text.str(), "");
        EXPECT_EQ(polygonCountLine(mesh.size()), "     Created 49794 polygons");
    }
    EXPECT_EQ(TerrainPolygons, 49794u);
}

TEST(TerrainMesh, PutsEachTriangleAtItsIndexWithItsVertexOrder) {
    const HeightMap map = rampMap();
    const PolygonList mesh = buildQuietly(map);
    const auto h = [&](int x, int z) { return static_cast<float>(gridHeight(map, x, z)); };

    // Cells run along z first, then x: triangle A of cell (x, z) is at 2 * (127 * x + z) and B
    // follows it, so B of (190, 126) is 48513. Then come four F triangles for each x from 48514,
    // four S triangles for each z from 49278, and the eight K corners from 49786. Outer border
    // points lie 50 beyond the grid at height 8.
    const struct {
        std::size_t index;
        const char* name;
        std::array<Vertex, 3> vertices;
    } cases[] = {
        {0,
         "A of cell (0, 0)",
         {{{0, h(0, 0), 0, 0, 0}, {1, h(1, 0), 0, 1, 0}, {0, h(0, 1), 1, 0, 1}}}},
        {1,
         "B of cell (0, 0)",
         {{{1, h(1, 0), 0, 1, 0}, {1, h(1, 1), 1, 1, 1}, {0, h(0, 1), 1, 0, 1}}}},
        {253,
         "B of cell (0, 126)",
         {{{1, h(1, 126), 126, 1, 0}, {1, h(1, 127), 127, 1, 1}, {0, h(0, 127), 127, 0, 1}}}},
        {254,
         "A of cell (1, 0)",
         {{{1, h(1, 0), 0, 0, 0}, {2, h(2, 0), 0, 1, 0}, {1, h(1, 1), 1, 0, 1}}}},
        {48513,
         "B of cell (190, 126)",
         {{{191, h(191, 126), 126, 1, 0},
           {191, h(191, 127), 127, 1, 1},
           {190, h(190, 127), 127, 0, 1}}}},
        {48514, "F1 at x = 0", {{{0, h(0, 0), 0, 0, 1}, {0, 8, -50, 0, 0}, {1, h(1, 0), 0, 1, 1}}}},
        {48515, "F2 at x = 0", {{{1, h(1, 0), 0, 1, 1}, {0, 8, -50, 0, 0}, {1, 8, -50, 1, 0}}}},
        {48516, "F3 at x = 0", {{{0, 8, 177, 0, 1}, {0, h(0, 127), 127, 0, 0}, {1, 8, 177, 1, 1}}}},
        {48517,
         "F4 at x = 0",
         {{{1, 8, 177, 1, 1}, {0, h(0, 127), 127, 0, 0}, {1, h(1, 127), 127, 1, 0}}}},
        {49277,
         "F4 at x = 190",
         {{{191, 8, 177, 1, 1}, {190, h(190, 127), 127, 0, 0}, {191, h(191, 127), 127, 1, 0}}}},
        {49278, "S1 at z = 0", {{{0, h(0, 0), 0, 1, 0}, {0, h(0, 1), 1, 1, 1}, {-50, 8, 0, 0, 0}}}},
        {49279, "S2 at z = 0", {{{-50, 8, 0, 0, 0}, {0, h(0, 1), 1, 1, 1}, {-50, 8, 1, 0, 1}}}},
        {49280, "S3 at z = 0", {{{241, 8, 0, 1, 0}, {241, 8, 1, 1, 1}, {191, h(191, 0), 0, 0, 0}}}},
        {49281,
         "S4 at z = 0",
         {{{191, h(191, 0), 0, 0, 0}, {241, 8, 1, 1, 1}, {191, h(191, 1), 1, 0, 1}}}},
        {49785,
         "S4 at z = 126",
         {{{191, h(191, 126), 126, 0, 0}, {241, 8, 127, 1, 1}, {191, h(191, 127), 127, 0, 1}}}},
        {49786, "K1", {{{0, h(0, 0), 0, 1, 1}, {-50, 8, 0, 0, 1}, {0, 8, -50, 1, 0}}}},
        {49787, "K2", {{{-50, 8, 0, 0, 1}, {-50, 8, -50, 0, 0}, {0, 8, -50, 1, 0}}}},
        {49788, "K3", {{{241, 8, 0, 1, 1}, {191, h(191, 0), 0, 0, 1}, {241, 8, -50, 1, 0}}}},
        {49789, "K4", {{{191, h(191, 0), 0, 0, 1}, {191, 8, -50, 0, 0}, {241, 8, -50, 1, 0}}}},
        {49790, "K5", {{{0, 8, 177, 1, 1}, {-50, 8, 177, 0, 1}, {0, h(0, 127), 127, 1, 0}}}},
        {49791, "K6", {{{-50, 8, 177, 0, 1}, {-50, 8, 127, 0, 0}, {0, h(0, 127), 127, 1, 0}}}},
        {49792, "K7", {{{241, 8, 177, 1, 1}, {191, 8, 177, 0, 1}, {241, 8, 127, 1, 0}}}},
        {49793, "K8", {{{191, 8, 177, 0, 1}, {191, h(191, 127), 127, 0, 0}, {241, 8, 127, 1, 0}}}},
    };
    // Stops here on a short list, since the cases index up to 49793.
    ASSERT_EQ(mesh.size(), 49794u);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "polygon " << c.index << ", " << c.name);
        expectPolygon(mesh[c.index], c.vertices);
    }

    // Polygon 0 reads the bytes of rows 127, 127 and 126.
    const auto heightOfByte = [&](std::size_t i) {
        return static_cast<float>((255 - map[i]) >> 3);
    };
    // Row 127 of the map is z = 0, so z grows as the row falls. The ramp's bytes here are 216, 224
    // and 176, which give heights 4, 3 and 9.
    EXPECT_EQ(mesh[0].posY[0], heightOfByte(127 * 192 + 0));
    EXPECT_EQ(mesh[0].posY[1], heightOfByte(127 * 192 + 1));
    EXPECT_EQ(mesh[0].posY[2], heightOfByte(126 * 192 + 0));
}

TEST(TerrainMesh, AllBytes255GiveAFlatGridAtHeightZero) {
    const PolygonList mesh = buildQuietly(HeightMap(MapSize, 255));
    // Stops at the grid, as the border slopes to height 8 and is not flat.
    for (std::size_t i = 0; i < GridPolygons; ++i) {
        const Polygon& p = mesh[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(p.posY[0], 0.0f);
        ASSERT_EQ(p.posY[1], 0.0f);
        ASSERT_EQ(p.posY[2], 0.0f);
        ASSERT_TRUE(p.normal.x == 0 && p.normal.y == -1 && p.normal.z == 0);
        ASSERT_TRUE(p.tangent.x == -1 && p.tangent.y == 0 && p.tangent.z == 0);
        ASSERT_TRUE(p.bitangent.x == 0 && p.bitangent.y == 0 && p.bitangent.z == -1);
        ASSERT_EQ(p.minY, -0.001f);
        ASSERT_EQ(p.maxY, 0.001f);
    }
}

// Byte 0 gives the greatest height, 255 >> 3 = 31.
TEST(TerrainMesh, AllBytes0GiveAFlatGridAtHeight31) {
    const PolygonList mesh = buildQuietly(HeightMap(MapSize, 0));
    for (std::size_t i = 0; i < GridPolygons; ++i) {
        const Polygon& p = mesh[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(p.posY[0] == 31 && p.posY[1] == 31 && p.posY[2] == 31);
        ASSERT_TRUE(p.normal.x == 0 && p.normal.y == -1 && p.normal.z == 0);
        ASSERT_EQ(p.minY, 31.0f - 0.001f);
        ASSERT_EQ(p.maxY, 31.0f + 0.001f);
    }
}

TEST(TerrainMesh, EveryPolygonFacesDownWithUnitTexelFrameWhateverTheHeights) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const PolygonList mesh = buildQuietly(randomMap(seed));
        // Starting from 0 is sound because the mesh reaches to both sides of 0 on x and z.
        float lowX = 0, highX = 0, lowZ = 0, highZ = 0;
        for (std::size_t i = 0; i < mesh.size(); ++i) {
            const Polygon& p = mesh[i];
            SCOPED_TRACE(testing::Message() << "polygon " << i);
            ASSERT_LT(p.normal.y, 0.0f);
            const float du1 = p.texU[1] - p.texU[0], dv1 = p.texV[1] - p.texV[0];
            const float du2 = p.texU[2] - p.texU[0], dv2 = p.texV[2] - p.texV[0];
            // Twice the signed area of the triangle in texture space. For corners (0, 0), (1, 0),
            // (0, 1) it is 1 * 1 - 0 * 0 = 1; a swapped pair of corners would give -1.
            ASSERT_EQ(du1 * dv2 - du2 * dv1, 1.0f);
            ASSERT_NEAR(std::sqrt(p.normal.x * p.normal.x + p.normal.y * p.normal.y +
                                  p.normal.z * p.normal.z),
                        1.0f, 1e-6f);
            // The expected bounds use the same float arithmetic as the padding of 0.001, so they
            // can be compared exactly.
            ASSERT_EQ(p.minX, std::min({p.posX[0], p.posX[1], p.posX[2]}) - 0.001f);
            ASSERT_EQ(p.maxX, std::max({p.posX[0], p.posX[1], p.posX[2]}) + 0.001f);
            ASSERT_EQ(p.minY, std::min({p.posY[0], p.posY[1], p.posY[2]}) - 0.001f);
            ASSERT_EQ(p.maxY, std::max({p.posY[0], p.posY[1], p.posY[2]}) + 0.001f);
            ASSERT_EQ(p.minZ, std::min({p.posZ[0], p.posZ[1], p.posZ[2]}) - 0.001f);
            ASSERT_EQ(p.maxZ, std::max({p.posZ[0], p.posZ[1], p.posZ[2]}) + 0.001f);
            if (i < GridPolygons) {
                // U grows with x and V with z on the grid.
                ASSERT_EQ(p.tangent.z, 0.0f);
                ASSERT_LT(p.tangent.x, 0.0f);
                ASSERT_EQ(p.bitangent.x, 0.0f);
                ASSERT_LT(p.bitangent.z, 0.0f);
            }
            lowX = std::min(lowX, p.minX);
            highX = std::max(highX, p.maxX);
            lowZ = std::min(lowZ, p.minZ);
            highZ = std::max(highZ, p.maxZ);
        }
        // The grid spans 0 to 191 on x and 0 to 127 on z; the border adds 50 on each side, and the
        // box padding 0.001 more.
        EXPECT_EQ(lowX, -50.0f - 0.001f);
        EXPECT_EQ(highX, 241.0f + 0.001f);
        EXPECT_EQ(lowZ, -50.0f - 0.001f);
        EXPECT_EQ(highZ, 177.0f + 0.001f);
    }
}

}  // namespace
