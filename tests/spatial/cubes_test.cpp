#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "spatial/spatial.h"
#include "terrain/mesh.h"
#include "tests/support/test_support.h"

namespace {

// n polygons whose boxes all differ and whose extremes sit at varying
// positions within each group of four.
PolygonList boxPolygons(std::size_t n) {
    // minX trails i by 0 to 2 and maxX leads it by 0 to 4, so polygon 4 spans x from 3 to 8. minY
    // is at most 0 and maxY at least 0, which keeps every box in order.
    PolygonList list(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto f = static_cast<float>(i);
        Polygon& p = list[i];
        p.minX = f - static_cast<float>(i % 3);
        p.maxX = f + static_cast<float>(i % 5);
        p.minY = -static_cast<float>((i * 7) % 11);
        p.maxY = static_cast<float>((i * 5) % 13);
        p.minZ = static_cast<float>((i * 3) % 17) - 100;
        p.maxZ = static_cast<float>((i * 11) % 19) + 100;
    }
    return list;
}

CubeLevels buildQuietly(const PolygonList& polygons) {
    CoutCapture capture;
    return buildCubeLevels(polygons);
}

std::array<std::size_t, 5> sizes(const CubeLevels& levels) {
    std::array<std::size_t, 5> out{};
    for (int k = 0; k < 5; ++k) out[k] = levels[k].size();
    return out;
}

TEST(CubeLevels, HoldFloorOfNOverFourToTheLPlusTheCatchAll) {
    // 8 and 28 sit where the loop bounds N - 3 and n - 4 matter: one group
    // more at level 1, and no group that would swallow a catch-all above.
    const struct {
        std::size_t n;
        std::array<std::size_t, 5> sizes;
    } cases[] = {
        {0, {1, 1, 1, 1, 1}},        {3, {1, 1, 1, 1, 1}},
        {4, {2, 1, 1, 1, 1}},        {7, {2, 1, 1, 1, 1}},
        {8, {3, 1, 1, 1, 1}},        {20, {6, 2, 1, 1, 1}},
        {28, {8, 2, 1, 1, 1}},       {64, {17, 5, 2, 1, 1}},
        {1024, {257, 65, 17, 5, 2}}, {49794, {12449, 3113, 779, 195, 49}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "N = " << c.n);
        CoutCapture capture;
        const CubeLevels levels = buildCubeLevels(boxPolygons(c.n));
        ASSERT_EQ(levels.size(), 5u);
        EXPECT_EQ(sizes(levels), c.sizes);
        // The counts alone, for routes that make no cubes.
        EXPECT_EQ(cubeLevelSizes(c.n), std::vector<std::size_t>(c.sizes.begin(), c.sizes.end()));
        // The driver prints the lines; the builder prints nothing.
        EXPECT_EQ(capture.text.str(), "");
        for (int k = 0; k < 5; ++k)
            for (std::size_t i = 0; i < levels[k].size(); ++i)
                ASSERT_EQ(levels[k][i].alwaysHit, i + 1 == levels[k].size())
                    << "level " << k + 1 << " cube " << i;
    }
}

TEST(CubeLevels, TheConsoleLinesOfTheClassicLevels) {
    const CubeLevels levels = buildQuietly(boxPolygons(49794));
    const char* const expected[] = {
        "     Created 12449 level 1 cubes", "     Created 3113 level 2 cubes",
        "     Created 779 level 3 cubes",   "     Created 195 level 4 cubes",
        "     Created 49 level 5 cubes",
    };
    ASSERT_EQ(levels.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cubeLevelLine(k + 1, levels[k].size()), expected[k]);
}

// At least five levels, and one more for each factor of four beyond the
// point where the top level would hold 64 cubes, its catch-all included.
TEST(CubeLevels, CountGrowsUntilTheTopLevelHoldsFewerThan64Cubes) {
    const struct {
        std::size_t n;
        int levels;
    } cases[] = {
        {0, 5},
        {3, 5},
        {4, 5},
        {20, 5},
        {49794, 5},                            // the classic mesh: 49 cubes on top
        {63 * 1024 - 1, 5},                    // 63 cubes on level 5
        {63 * 1024, 6},                        // 64 on level 5: 16 on level 6
        {63 * 4096 - 1, 6},                    // 63 on level 6
        {63 * 4096, 7},                        //
        {meshPolygonCount(3072, 2048), 9},     // 12593154 polygons, 49 on top
        {meshPolygonCount(16384, 16384), 12},  // 536936450 polygons, 33 on top
        {0xFFFFFFFFu, 14},                     // 16 on top, a step of 2^28
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cubeLevelCount(c.n), c.levels) << "N = " << c.n;
        EXPECT_EQ(cubeLevelSizes(c.n).size(), static_cast<std::size_t>(c.levels)) << "N = " << c.n;
    }
    // The reference scene's nine levels as the console gives them.
    EXPECT_EQ(
        cubeLevelSizes(meshPolygonCount(3072, 2048)),
        (std::vector<std::size_t>{3148289, 787073, 196769, 49193, 12299, 3075, 769, 193, 49}));
}

TEST(CubeLevels, SixthLevelIsBuiltFromTheFifthWithItsOwnCatchAll) {
    const PolygonList polygons = boxPolygons(63 * 1024);
    const CubeLevels levels = buildQuietly(polygons);
    ASSERT_EQ(levels.size(), 6u);
    const std::size_t expected[] = {16129, 4033, 1009, 253, 64, 16};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(testing::Message() << "level " << k + 1);
        ASSERT_EQ(levels[k].size(), expected[k]);
        for (std::size_t i = 0; i < levels[k].size(); ++i)
            ASSERT_EQ(levels[k][i].alwaysHit, i + 1 == levels[k].size()) << "cube " << i;
    }
    // The last regular cube of level 6, 14, is the box of cubes 56 to 59 of
    // level 5; cubes 60 to 62 and the catch-all 63 fall under the catch-all.
    const std::vector<Cube>& five = levels[4];
    const Cube& cube = levels[5][14];
    EXPECT_EQ(cube.minX, std::min({five[56].minX, five[57].minX, five[58].minX, five[59].minX}));
    EXPECT_EQ(cube.maxZ, std::max({five[56].maxZ, five[57].maxZ, five[58].maxZ, five[59].maxZ}));
}

// Regular cube c of level L is exactly the box of polygons c * 4^L to
// (c + 1) * 4^L - 1, whatever the hierarchy in between.
TEST(CubeLevels, RegularCubeIsTheBoxOfItsRunOfPolygons) {
    for (std::size_t n : {28u, 1100u, 5000u, 70000u}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        const PolygonList polygons = boxPolygons(n);
        const CubeLevels levels = buildQuietly(polygons);
        for (int k = 0; k < static_cast<int>(levels.size()); ++k) {
            const std::size_t step = std::size_t{4} << (2 * k);
            for (std::size_t c = 0; c + 1 < levels[k].size(); ++c) {
                SCOPED_TRACE(testing::Message() << "level " << k + 1 << " cube " << c);
                Cube box{1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f, false};
                for (std::size_t p = c * step; p < (c + 1) * step; ++p) {
                    box.minX = std::min(box.minX, polygons[p].minX);
                    box.maxX = std::max(box.maxX, polygons[p].maxX);
                    box.minY = std::min(box.minY, polygons[p].minY);
                    box.maxY = std::max(box.maxY, polygons[p].maxY);
                    box.minZ = std::min(box.minZ, polygons[p].minZ);
                    box.maxZ = std::max(box.maxZ, polygons[p].maxZ);
                }
                const Cube& cube = levels[k][c];
                ASSERT_EQ(cube.minX, box.minX);
                ASSERT_EQ(cube.maxX, box.maxX);
                ASSERT_EQ(cube.minY, box.minY);
                ASSERT_EQ(cube.maxY, box.maxY);
                ASSERT_EQ(cube.minZ, box.minZ);
                ASSERT_EQ(cube.maxZ, box.maxZ);
            }
        }
    }
}

}  // namespace
