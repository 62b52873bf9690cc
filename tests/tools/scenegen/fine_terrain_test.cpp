// A seed's fine height maps read back: the classic range without its steps,
// and finer ground at more samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/png.h"
#include "tests/support/test_support.h"
#include "tests/tools/scenegen_run.h"

namespace fs = std::filesystem;

namespace {

// Heights in scene units, row 0 the top.
std::vector<double> fineHeights(const fs::path& path, int width, int height) {
    testing::internal::CaptureStdout();
    const std::optional<GreyImage> map = loadGreyPng(path.string());
    testing::internal::GetCapturedStdout();
    if (!map) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    EXPECT_EQ(map->width, width);
    EXPECT_EQ(map->height, height);
    EXPECT_EQ(map->bits, 16);
    std::vector<double> heights;
    for (const std::uint16_t v : map->samples) heights.push_back((65535 - v) / 2048.0);
    return heights;
}

// The classic map's bytes, row 0 the top.
std::vector<int> classicBytes(const fs::path& path) {
    const std::optional<HeightMap> map = loadHeightMap(path.string());
    if (!map) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<int> bytes;
    for (int z = 0; z < MapHeight; ++z)
        for (int x = 0; x < MapWidth; ++x)
            bytes.push_back((*map)[static_cast<std::size_t>(MapWidth * (MapHeight - 1 - z) + x)]);
    return bytes;
}

// The classic map rounds a height f down to its step: 255 - byte = (int)
// (8 f). The fine map of the same size holds f itself, to a 2048th.
TEST(FineTerrain, ASeedsMapAt192x128IsTheClassicOneWithoutItsSteps) {
    for (const char* seed : {"1", "7"}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        ASSERT_EQ(runScenegen(dir.path, {"--out", "classic", "--seed", seed}).status, 0);
        ASSERT_EQ(runScenegen(dir.path, {"--out", "fine", "--seed", seed, "--map-size", "192x128"})
                      .status,
                  0);
        const std::vector<int> bytes = classicBytes(dir.path / "classic" / "malli.bmp");
        const std::vector<double> fine = fineHeights(dir.path / "fine" / "malli.png", 192, 128);
        ASSERT_EQ(fine.size(), bytes.size());
        std::set<double> levels;
        for (std::size_t i = 0; i < fine.size(); ++i) {
            const double step = 255 - bytes[i];
            ASSERT_LE(step, 8 * fine[i] + 0.01) << i;
            ASSERT_GT(step, 8 * fine[i] - 1.01) << i;
            levels.insert(fine[i]);
        }
        EXPECT_GT(levels.size(), 5000u);  // no 32 steps
    }
}

// At four times the samples the same range stands where it stood, with
// detail between the classic cells: its samples differ from their
// neighbours more than a smooth interpolation of the classic map would.
TEST(FineTerrain, MoreSamplesKeepTheRangeAndAddDetail) {
    TempDir dir;
    ASSERT_EQ(
        runScenegen(dir.path, {"--out", "fine", "--seed", "2", "--map-size", "765x509"}).status, 0);
    ASSERT_EQ(
        runScenegen(dir.path, {"--out", "base", "--seed", "2", "--map-size", "192x128"}).status, 0);
    const std::vector<double> fine = fineHeights(dir.path / "fine" / "malli.png", 765, 509);
    const std::vector<double> base = fineHeights(dir.path / "base" / "malli.png", 192, 128);
    ASSERT_EQ(fine.size(), 765u * 509u);
    ASSERT_EQ(base.size(), 192u * 128u);

    // Sample (4x, 4z) of the fine map lies on cell (x, z) of the classic one:
    // 764 of its samples span the classic 191 cells.
    double difference = 0;
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x)
            difference += std::fabs(fine[765 * 4 * z + 4 * x] - base[192 * z + x]);
    EXPECT_LT(difference / (192 * 128), 0.6);
    const auto [low, high] = std::minmax_element(fine.begin(), fine.end());
    EXPECT_LT(*low, 1.0);
    EXPECT_GT(*high, 28.0);
    // Second differences between neighbouring samples, against a quarter
    // of the classic ones (a straight line between the cells has none).
    double fineBend = 0;
    for (int z = 0; z < 509; ++z)
        for (int x = 1; x + 1 < 765; ++x)
            fineBend +=
                std::fabs(fine[765 * z + x - 1] - 2 * fine[765 * z + x] + fine[765 * z + x + 1]);
    double baseBend = 0;
    for (int z = 0; z < 128; ++z)
        for (int x = 1; x + 1 < 192; ++x)
            baseBend +=
                std::fabs(base[192 * z + x - 1] - 2 * base[192 * z + x] + base[192 * z + x + 1]);
    EXPECT_GT(fineBend / (509 * 763), baseBend / (128 * 190) / 16 * 2);
}

}  // namespace
