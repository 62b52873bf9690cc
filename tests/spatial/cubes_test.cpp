/*
 * Checks buildCubeLevels on made-up polygon boxes: the cube count and printed line of each of the
 * five levels, then the bounds of the cubes. Both tests rest on one index rule: a regular cube of
 * level L covers 4^L polygons in list order, and the last cube of a level is the catch-all. The
 * expected bounds are taken straight from the polygons, not from the next finer level, so an error
 * handed up through the levels shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "spatial/spatial.h"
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

// For N = 49794, N / 4 gives 12448 full groups at level 1. The two polygons left over get no
// regular cube, and the catch-all brings the count to 12449.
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
        // Declared inside the loop so that each case is compared with its own five lines alone.
        CoutCapture capture;
        const CubeLevels levels = buildCubeLevels(boxPolygons(c.n));
        EXPECT_EQ(sizes(levels), c.sizes);
        std::ostringstream expected;
        for (int L = 1; L <= 5; ++L)
            expected << "     Created " << c.sizes[L - 1] << " level " << L << " cubes\n";
        EXPECT_EQ(capture.text.str(), expected.str());
        for (int k = 0; k < 5; ++k)
            for (std::size_t i = 0; i < levels[k].size(); ++i)
                ASSERT_EQ(levels[k][i].alwaysHit, i + 1 == levels[k].size())
                    << "level " << k + 1 << " cube " << i;
    }
}

// Regular cube c of level L is exactly the box of polygons c * 4^L to
// (c + 1) * 4^L - 1, whatever the hierarchy in between.
TEST(CubeLevels, RegularCubeIsTheBoxOfItsRunOfPolygons) {
    for (std::size_t n : {28u, 1100u, 5000u}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        const PolygonList polygons = boxPolygons(n);
        const CubeLevels levels = buildQuietly(polygons);
        for (int k = 0; k < 5; ++k) {
            // 4, 16, 64, 256 and 1024 polygons for k = 0 to 4.
            const std::size_t step = std::size_t{4} << (2 * k);
            // Stops before the catch-all. For n = 28, level 2 has one regular cube, polygons 0 to
            // 15, and levels 3 to 5 have none. A regular cube has a full run, so p stays below n.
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
