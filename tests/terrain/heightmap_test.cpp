#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "terrain/terrain.h"

namespace {

constexpr std::size_t MapSize = std::size_t{MapWidth} * MapHeight;

std::size_t cell(int x, int y) { return std::size_t{MapWidth} * y + x; }

HeightMap uniformMap(std::uint8_t height) { return HeightMap(MapSize, height); }

HeightMap randomMap(unsigned seed) {
    std::mt19937 rng(seed);
    HeightMap map(MapSize);
    for (auto& byte : map) byte = static_cast<std::uint8_t>(rng() & 0xFFu);
    return map;
}

// A single 255 in each corner of an otherwise flat 0 map. The corners are
// too far apart to meet, so each shows the clamping at its two edges.
TEST(BlurHeightMap, SpreadsACornerCellOverTenCellsRowsFirst) {
    HeightMap map = uniformMap(0);
    map[cell(0, 0)] = map[cell(191, 0)] = map[cell(0, 127)] = map[cell(191, 127)] = 255;
    blurHeightMap(map);

    // The row pass leaves 149, 105, 78, ..., 7, 3, 0 along row 0; the column
    // pass then scales each of those down. Truncating in between makes the
    // two directions differ (33 along the row, 34 down the column at 3).
    const int alongRow[12] = {87, 61, 45, 33, 25, 19, 14, 10, 7, 4, 1, 0};
    const int downColumn[12] = {87, 61, 45, 34, 26, 19, 14, 10, 7, 4, 2, 0};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        for (int y : {0, 127}) {
            EXPECT_EQ(map[cell(i, y)], alongRow[i]);
            EXPECT_EQ(map[cell(191 - i, y)], alongRow[i]);
        }
        for (int x : {0, 191}) {
            EXPECT_EQ(map[cell(x, i)], downColumn[i]);
            EXPECT_EQ(map[cell(x, 127 - i)], downColumn[i]);
        }
    }
    for (int x = 0; x < MapWidth; ++x)
        for (int y = 0; y < MapHeight; ++y)
            if ((x > 10 && x < 181) || (y > 10 && y < 117)) {
                ASSERT_EQ(map[cell(x, y)], 0) << x << "," << y;
            }
}

// The float quotient of the two sums falls just below the height for a few
// heights only, and the truncation then takes the whole map one lower. Which
// heights these are depends on float weights and sums in tap order.
TEST(BlurHeightMap, UniformMapStaysExceptForHeightsThatComeOutOneLower) {
    const std::vector<int> oneLower = {111, 185, 222, 227, 239};
    for (int height = 0; height < 256; ++height) {
        HeightMap map = uniformMap(static_cast<std::uint8_t>(height));
        blurHeightMap(map);
        const bool lower = std::find(oneLower.begin(), oneLower.end(), height) != oneLower.end();
        const int expected = lower ? height - 1 : height;
        ASSERT_EQ(std::count(map.begin(), map.end(), expected), static_cast<long>(MapSize))
            << "height " << height;
    }
}

TEST(BlurHeightMap, NoCellRisesAboveTheLargestHeightAmongItsTaps) {
    HeightMap map = randomMap(7);
    const HeightMap source = map;
    blurHeightMap(map);
    for (int x = 0; x < MapWidth; ++x)
        for (int y = 0; y < MapHeight; ++y) {
            int largest = 0;
            for (int dx = -10; dx <= 10; ++dx)
                for (int dy = -10; dy <= 10; ++dy)
                    largest = std::max<int>(
                        largest,
                        source[cell(std::clamp(x + dx, 0, 191), std::clamp(y + dy, 0, 127))]);
            ASSERT_LE(map[cell(x, y)], largest) << x << "," << y;
        }
}

// Cell by cell: 21 taps in tap order, weights 1 / (|k| + 4)^2, the sum over
// the weights, truncated; rows first, then columns of the rows' result.
HeightMap blurredOneByOne(const HeightMap& source) {
    float w[21], total = 0.0f;
    for (int k = -10; k <= 10; ++k) {
        const int n = std::abs(k) + 4;
        w[k + 10] = 1.0f / static_cast<float>(n * n);
        total += w[k + 10];
    }
    const auto pass = [&](const HeightMap& in, bool alongRows) {
        HeightMap out(MapSize);
        for (int x = 0; x < MapWidth; ++x)
            for (int y = 0; y < MapHeight; ++y) {
                float sum = 0.0f;
                for (int k = -10; k <= 10; ++k) {
                    const int tx = alongRows ? std::clamp(x + k, 0, MapWidth - 1) : x;
                    const int ty = alongRows ? y : std::clamp(y + k, 0, MapHeight - 1);
                    sum += w[k + 10] * static_cast<float>(in[cell(tx, ty)]);
                }
                out[cell(x, y)] = static_cast<std::uint8_t>(static_cast<int>(sum / total));
            }
        return out;
    };
    return pass(pass(source, true), false);
}

// The rows are blurred a whole row at a time; each cell must still get its
// own sums' bits.
TEST(BlurHeightMap, EqualsTheCellByCellBlurOnRandomMaps) {
    for (unsigned seed : {1u, 2u, 3u}) {
        HeightMap map = randomMap(seed);
        const HeightMap expected = blurredOneByOne(map);
        blurHeightMap(map);
        EXPECT_EQ(map, expected) << "seed " << seed;
    }
}

TEST(ScaleDownHeightMap, ReturnsAnEqualFreshMapAndReleasesTheSource) {
    const HeightMap original = randomMap(3);
    HeightMap source = original;
    const HeightMap result = scaleDownHeightMap(std::move(source));
    EXPECT_EQ(result, original);
    // The argument's buffer has been taken over and released. (Its address
    // may be reused for the result, so it says nothing about freshness.)
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.capacity(), 0u);
}

TEST(GridHeight, MapsEightByteStepsToOneHeightStepDownFromThirtyOne) {
    const struct {
        int byte;
        int height;
    } cases[] = {{0, 31},   {7, 31},  {8, 30},  {15, 30}, {16, 29},
                 {128, 15}, {247, 1}, {248, 0}, {255, 0}};
    for (const auto& c : cases) {
        const HeightMap map = uniformMap(static_cast<std::uint8_t>(c.byte));
        EXPECT_EQ(gridHeight(map, 17, 42), c.height) << "byte " << c.byte;
    }
}

TEST(GridHeight, ReadsColumnXOfRow127MinusZ) {
    const struct {
        int x, z;
        std::size_t byteIndex;
    } cases[] = {{0, 0, 127 * 192},
                 {191, 0, 127 * 192 + 191},
                 {0, 127, 0},
                 {191, 127, 191},
                 {5, 3, 124 * 192 + 5}};
    for (const auto& c : cases) {
        HeightMap map = uniformMap(0);
        map[c.byteIndex] = 255;
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        EXPECT_EQ(gridHeight(map, c.x, c.z), 0);
        const int besideX = c.x > 0 ? c.x - 1 : c.x + 1;
        const int besideZ = c.z < 127 ? c.z + 1 : c.z - 1;
        EXPECT_EQ(gridHeight(map, besideX, c.z), 31);
        EXPECT_EQ(gridHeight(map, c.x, besideZ), 31);
    }
}

}  // namespace
