#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/parallel.h"
#include "terrain/fine_map.h"
#include "tests/support/test_support.h"

namespace {

TEST(FineHeightMapOf, TurnsSamplesIntoHeightsWhereDarkIsHigh) {
    const struct {
        int bits;
        std::uint16_t sample;
        std::uint16_t value;
    } cases[] = {
        {8, 0, 65535},      {8, 1, 65278},  {8, 128, 32639}, {8, 254, 257},
        {8, 255, 0},        {16, 0, 65535}, {16, 1, 65534},  {16, 257, 65278},
        {16, 32768, 32767}, {16, 65534, 1}, {16, 65535, 0},
    };
    for (const auto& c : cases) {
        WorkerPool pool(1);
        const FineHeightMap map = fineHeightMapOf({c.sample, c.sample}, 2, 1, c.bits, pool);
        EXPECT_EQ(map.values, (std::vector<std::uint16_t>{c.value, c.value}))
            << c.bits << " bits, sample " << c.sample;
    }
}

TEST(FineHeightMapOf, KeepsTheSizeAndTheLayoutOfTheSamples) {
    const std::vector<std::uint16_t> samples = {0, 10, 20, 30, 40, 50};  // 3 x 2, top row first
    WorkerPool pool(1);
    const FineHeightMap map = fineHeightMapOf(samples, 3, 2, 16, pool);
    EXPECT_EQ(map.width, 3);
    EXPECT_EQ(map.height, 2);
    EXPECT_EQ(map.values, (std::vector<std::uint16_t>{65535, 65525, 65515, 65505, 65495, 65485}));
}

// A map large enough to be split over threads: every sample, the first and
// last of each part among them, is turned.
TEST(FineHeightMapOf, ALargeMapIsTurnedWholeOnManyThreads) {
    constexpr int Width = 1001, Height = 1003;
    std::vector<std::uint16_t> samples(std::size_t{Width} * Height);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(i * 7919);
    WorkerPool pool(5);
    const FineHeightMap map = fineHeightMapOf(samples, Width, Height, 16, pool);
    ASSERT_EQ(map.values.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(map.values[i], 65535 - samples[i]) << i;
}

// Cell by cell as written: 21 taps in tap order with float weights
// 1 / (|k| + 4)^2, the weights summed beside them, the quotient truncated;
// along the rows, then down the columns of the rows' result.
std::vector<std::uint16_t> blurredOneByOne(const std::vector<std::uint16_t>& source, int width,
                                           int height) {
    const auto at = [&](int c, int r) { return static_cast<std::size_t>(width) * r + c; };
    const auto pass = [&](const std::vector<std::uint16_t>& in, bool alongRows) {
        std::vector<std::uint16_t> out(in.size());
        for (int c = 0; c < width; ++c)
            for (int r = 0; r < height; ++r) {
                float sum = 0.0f, weights = 0.0f;
                for (int k = -10; k <= 10; ++k) {
                    const int n = std::abs(k) + 4;
                    const float w = 1.0f / static_cast<float>(n * n);
                    const int tc = alongRows ? std::clamp(c + k, 0, width - 1) : c;
                    const int tr = alongRows ? r : std::clamp(r + k, 0, height - 1);
                    sum += w * static_cast<float>(in[at(tc, tr)]);
                    weights += w;
                }
                out[at(c, r)] = static_cast<std::uint16_t>(static_cast<int>(sum / weights));
            }
        return out;
    };
    return pass(pass(source, true), false);
}

// Sizes at and near the smallest, odd ones, and rows longer than the runs
// that are summed together; every thread count gives the same bits.
TEST(BlurFineHeightMap, EqualsTheCellByCellBlurAtAnySizeAndThreadCount) {
    const struct {
        int width, height;
    } sizes[] = {{2, 2}, {2, 3}, {3, 7}, {7, 3}, {21, 22}, {193, 129}, {600, 31}};
    WorkerPool one(1), three(3), eight(8);
    for (const auto& size : sizes)
        for (WorkerPool* pool : {&one, &three, &eight}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", "
                                            << pool->size() << " threads");
            FineHeightMap map =
                randomFineMap(size.width, size.height, 11u * size.width + size.height);
            const std::vector<std::uint16_t> expected =
                blurredOneByOne(map.values, size.width, size.height);
            blurFineHeightMap(map, *pool);
            EXPECT_EQ(map.width, size.width);
            EXPECT_EQ(map.height, size.height);
            ASSERT_EQ(map.values, expected);
        }
}

// One sample of 65535 amid zeros: the row pass leaves w(dc) * 65535 / W at
// the offset dc, the column pass w(dr) times that over W, each truncated,
// and nothing beyond ten samples in either direction.
TEST(BlurFineHeightMap, SpreadsABrightSampleTenSamplesEachWay) {
    constexpr int Width = 41, Height = 45, C = 20, R = 22;
    FineHeightMap map{Width, Height, std::vector<std::uint16_t>(Width * Height, 0)};
    map.values[Width * R + C] = 65535;
    WorkerPool pool(4);
    blurFineHeightMap(map, pool);

    float w[21], weights = 0.0f;
    for (int k = -10; k <= 10; ++k) {
        const int n = std::abs(k) + 4;
        w[k + 10] = 1.0f / static_cast<float>(n * n);
        weights += w[k + 10];
    }
    for (int r = 0; r < Height; ++r)
        for (int c = 0; c < Width; ++c) {
            const int dc = c - C, dr = r - R;
            int expected = 0;
            if (std::abs(dc) <= 10 && std::abs(dr) <= 10) {
                const int row = static_cast<int>(w[10 - dc] * 65535.0f / weights);
                expected = static_cast<int>(w[10 - dr] * static_cast<float>(row) / weights);
                // Even ten samples out in both directions some height is left.
                ASSERT_GT(expected, 0);
            }
            ASSERT_EQ(map.values[Width * r + c], expected) << "offset " << dc << ", " << dr;
        }
}

// A uniform map stays uniform, at the value or where a pass's truncated
// float quotient falls just short of it one lower, two after both passes;
// 65535 never wraps round.
TEST(BlurFineHeightMap, UniformMapStaysUniformAtMostTwoLower) {
    WorkerPool pool(1);
    int drops[3] = {0, 0, 0};
    for (int value = 0; value <= 65535; ++value) {
        FineHeightMap map{3, 2, std::vector<std::uint16_t>(6, static_cast<std::uint16_t>(value))};
        blurFineHeightMap(map, pool);
        const int drop = value - map.values[0];
        ASSERT_TRUE(drop >= 0 && drop <= 2) << "value " << value << " gives " << map.values[0];
        ASSERT_EQ(std::count(map.values.begin(), map.values.end(), map.values[0]), 6)
            << "value " << value;
        ++drops[drop];
    }
    // Which values drop depends on the float weights and sums; most stay.
    EXPECT_GT(drops[0], 65536 / 2);
    EXPECT_GT(drops[1], 0);
    EXPECT_GT(drops[2], 0);
}

}  // namespace
