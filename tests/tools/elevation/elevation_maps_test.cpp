// Rasters imported by scenegen --heights whose maps can be worked out by
// hand: one sample or two by two samples a cell, so that the warper's
// average is plain arithmetic. The window, the bytes, the orientation, the
// vertical scale, the sea and the missing samples.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Import {
    ScenegenRun run;
    std::vector<int> map;
};

// Writes the raster, imports it into "scene" and returns the map.
Import importMap(const TempDir& dir, const std::string& file, const std::string& driver,
                 const Raster& raster, const std::vector<std::string>& extra = {}) {
    writeRaster(dir.path / file, driver, raster);
    std::vector<std::string> args = {"--out", "scene", "--heights", file};
    args.insert(args.end(), extra.begin(), extra.end());
    Import result{runClassicScenegen(dir.path, args), {}};
    EXPECT_EQ(result.run.status, 0) << result.run.err;
    if (result.run.status == 0) result.map = readHeightMap(dir.path / "scene" / "malli.bmp");
    return result;
}

// Standard error without its summary line (the last one).
std::vector<std::string> warningsOf(const ScenegenRun& run) {
    std::vector<std::string> lines = linesOf(run.err);
    if (!lines.empty()) lines.pop_back();
    return lines;
}

std::string summaryOf(const ScenegenRun& run) {
    const std::vector<std::string> lines = linesOf(run.err);
    return lines.empty() ? "" : lines.back();
}

int at(const std::vector<int>& map, int x, int z) {
    return map.at(static_cast<std::size_t>(192 * z + x));
}

// A 16-bit PNG has no georeferencing: a picture, its first row at the back,
// one sample a cell.
TEST(ElevationMaps, PictureKeepsItsFirstRowAtTheBack) {
    const Raster raster = slopedPicture();
    TempDir dir;
    const Import got = importMap(dir, "dem.png", "PNG", raster);
    EXPECT_EQ(got.map, expectedBytes([](int x, int z) { return 200.0 * x + 7.0 * z; }, 0,
                                     200.0 * 191 + 7.0 * 127));
    EXPECT_EQ(warningsOf(got.run), std::vector<std::string>{});
    EXPECT_NE(summaryOf(got.run).find(
                  "a window of 192.0 x 128.0 samples (columns 0.0 to 192.0, rows 0.0 to 128.0)"),
              std::string::npos)
        << got.run.err;
}

// 400 x 256 samples of 10 m: the window is the middle 384 columns, each
// cell the mean of 2 x 2 samples. A cell whose samples are all nodata is
// filled from its neighbours; one with half of them takes the others' mean.
TEST(ElevationMaps, CellsAverageTheirSamplesAndTheEmptyOnesAreFilled) {
    Raster raster;
    raster.width = 400;
    raster.height = 256;
    raster.transform = {{0, 10, 0, 2560, 0, -10}};
    raster.noData = -9999;
    raster.value = [](int c, int r) {
        const bool hole = c >= 100 && c <= 101 && r >= 50 && r <= 51;  // cell (46, 25)
        const bool half = c == 150 && r >= 80 && r <= 81;              // half of cell (71, 40)
        return hole || half ? -9999.0 : 4.0 * c + 6.0 * r;
    };
    TempDir dir;
    const Import got = importMap(dir, "dem.tif", "GTiff", raster);
    auto mean = [](int x, int z) { return 4.0 * (8.5 + 2 * x) + 6.0 * (2 * z + 0.5); };
    const std::vector<int> expected = expectedBytes(
        [&](int x, int z) { return x == 71 && z == 40 ? 4.0 * 151 + 6.0 * 80.5 : mean(x, z); },
        mean(0, 0), mean(191, 127));
    ASSERT_EQ(got.map.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i == 192 * 25 + 46) continue;
        ASSERT_EQ(got.map[i], expected[i]) << "cell " << i % 192 << ", " << i / 192;
    }
    // Filled between its neighbours: on a plane, near the plane.
    EXPECT_NEAR(at(got.map, 46, 25), expected[192 * 25 + 46], 1);
    EXPECT_NE(summaryOf(got.run).find("0.004 % of the cells filled"), std::string::npos)
        << got.run.err;
}

// Bounds in the raster's own coordinates: columns 40 to 423, rows 20 to 275,
// two by two samples a cell.
TEST(ElevationMaps, BoundsInTheRastersCoordinates) {
    Raster raster;
    raster.width = 500;
    raster.height = 300;
    raster.transform = {{1000, 30, 0, 2000 + 300 * 30, 0, -30}};
    raster.type = "Int32";
    raster.value = [](int c, int r) { return 1000.0 + 10 * c - 5 * r; };
    TempDir dir;
    const Import got = importMap(dir, "dem.asc", "AAIGrid", raster,
                                 {"--bounds", "2200", "2720", "13720", "10400"});
    auto cell = [](int x, int z) {
        return 1000.0 + 10 * (40 + 2 * x + 0.5) - 5 * (20 + 2 * z + 0.5);
    };
    EXPECT_EQ(got.map, expectedBytes(cell, cell(0, 127), cell(191, 0)));
}

// --range clamps the heights beyond it; a range beyond all of them is a
// flat map, and said so.
TEST(ElevationMaps, RangeClampsAndARangeBesideTheHeightsWarns) {
    const Raster raster = metreGrid([](int c, int r) { return 10.0 * c + r; });
    TempDir dir;
    const Import got = importMap(dir, "dem.tif", "GTiff", raster, {"--range", "500", "1500"});
    EXPECT_EQ(got.map, expectedBytes([](int x, int z) { return 10.0 * x + z; }, 500, 1500));
    EXPECT_EQ(warningsOf(got.run), std::vector<std::string>{});
    const Import beside = importMap(dir, "dem.tif", "GTiff", raster, {"--range", "3000", "4000"});
    EXPECT_EQ(beside.map, std::vector<int>(192 * 128, 255));
    EXPECT_EQ(warningsOf(beside.run),
              std::vector<std::string>{
                  "scenegen: warning: dem.tif: its heights 0 to 2037 m lie outside --range 3000 "
                  "4000, so the map is flat"});
}

// Georeferencing that runs south, west, or turned a quarter: north comes
// out at the back and east on the right.
TEST(ElevationMaps, RastersRunningSouthWestOrTurnedComeOutNorthUp) {
    struct Case {
        const char* what;
        int width;
        int height;
        std::array<double, 6> transform;
        // The file's column and row of map cell (x, z).
        std::function<std::pair<int, int>(int, int)> sample;
    };
    const Case cases[] = {
        {"south-up",
         192,
         128,
         {0, 10, 0, 0, 0, 10},
         [](int x, int z) {
             return std::pair{x, 127 - z};
         }},
        {"east-left",
         192,
         128,
         {1920, -10, 0, 1280, 0, -10},
         [](int x, int z) {
             return std::pair{191 - x, z};
         }},
        // Columns run south, rows east.
        {"turned",
         128,
         192,
         {0, 0, 10, 1280, -10, 0},
         [](int x, int z) {
             return std::pair{z, x};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raster raster;
        raster.width = c.width;
        raster.height = c.height;
        raster.transform = c.transform;
        raster.value = [](int col, int row) { return 3.0 * col + 11.0 * row; };
        TempDir dir;
        const Import got = importMap(dir, "turned.tif", "GTiff", raster);
        auto height = [&](int x, int z) {
            const auto [col, row] = c.sample(x, z);
            return 3.0 * col + 11.0 * row;
        };
        double low = height(0, 0);
        double high = low;
        for (int z = 0; z < 128; ++z)
            for (int x = 0; x < 192; ++x) {
                low = std::min(low, height(x, z));
                high = std::max(high, height(x, z));
            }
        EXPECT_EQ(got.map, expectedBytes(height, low, high));
    }
}

// Means of one height may differ in their last bits; that is no relief.
TEST(ElevationMaps, OneHeightGivesAFlatMapAndAWarning) {
    Raster raster = metreGrid([](int, int) { return 0.1; }, "Float64");
    raster.width = 384;
    raster.height = 256;
    TempDir dir;
    const Import got = importMap(dir, "flat.tif", "GTiff", raster);
    EXPECT_EQ(
        warningsOf(got.run),
        std::vector<std::string>{
            "scenegen: warning: flat.tif: every height in the window is 0.1, so the map is flat"});
    EXPECT_EQ(got.map, std::vector<int>(192 * 128, 255));
}

// True scale: at --exaggeration 1 a step (255 / 31 bytes) is a cell (100 m)
// high; at 2, 50 m. Ground above the top step is cut off and counted.
TEST(ElevationMaps, ExaggerationIsTrueScaleTimesF) {
    const Raster raster = metreGrid([](int c, int) { return 40.0 * c; });
    TempDir dir;
    const Import plain = importMap(dir, "ramp.tif", "GTiff", raster);
    // 31 steps of 100 m over 7640 m of relief.
    EXPECT_NE(summaryOf(plain.run).find("246.5 m a height step (exaggeration 0.406)"),
              std::string::npos)
        << plain.run.err;
    const Import twice = importMap(dir, "ramp.tif", "GTiff", raster, {"--exaggeration", "2"});
    // The top step stands at 31 * 100 m / 2 = 1550 m.
    EXPECT_EQ(at(twice.map, 0, 0), 255);
    EXPECT_EQ(at(twice.map, 5, 7), 222);     // 200 m: 255 * 1350 / 1550 = 222.1
    EXPECT_EQ(at(twice.map, 10, 100), 189);  // 400 m: 189.2
    EXPECT_EQ(at(twice.map, 38, 0), 5);      // 1520 m: 255 * 30 / 1550 = 4.9
    EXPECT_EQ(at(twice.map, 39, 0), 0);      // 1560 m, above the top
    EXPECT_EQ(warningsOf(twice.run),
              std::vector<std::string>{
                  "scenegen: warning: ramp.tif: 19584 cells rise above the top step at "
                  "--exaggeration 2 and are cut off there"});
    // The exaggeration the summary names gives the plain map back.
    const Import same =
        importMap(dir, "ramp.tif", "GTiff", raster, {"--exaggeration", "0.40575916230366493"});
    ASSERT_EQ(same.map.size(), plain.map.size());
    for (std::size_t i = 0; i < plain.map.size(); ++i)
        ASSERT_NEAR(same.map[i], plain.map[i], 1) << i;
}

// --sea-level: the sea is the lowest step, flat; the land starts one step
// above it (byte 247) and reaches byte 0 at the highest ground.
TEST(ElevationMaps, SeaLevelMakesTheLowGroundFlatWater) {
    const Raster raster = metreGrid([](int c, int) { return c < 64 ? -20.0 : (c - 64) * 10.0; });
    TempDir dir;
    const Import plain = importMap(dir, "coast.tif", "GTiff", raster);
    EXPECT_EQ(warningsOf(plain.run),
              std::vector<std::string>{
                  "scenegen: hint: coast.tif: the map holds heights below 0 m open to the sea; "
                  "--sea-level 0 makes them sea"});
    const Import sea = importMap(dir, "coast.tif", "GTiff", raster, {"--sea-level", "0"});
    EXPECT_EQ(warningsOf(sea.run), std::vector<std::string>{});
    for (int z : {0, 77, 127}) {
        for (int x = 0; x <= 64; ++x)
            ASSERT_EQ(at(sea.map, x, z), 255) << x;  // 0 m is at the sea level
        EXPECT_EQ(at(sea.map, 65, z), 245);          // 10 m: 247 * 1260 / 1270 = 245.1
        EXPECT_EQ(at(sea.map, 127, z), 124);         // 630 m: 124.47
        EXPECT_EQ(at(sea.map, 191, z), 0);
    }
    EXPECT_NE(summaryOf(sea.run).find("sea 33.9 % at or below 0 m"), std::string::npos)
        << sea.run.err;
}

// Voids: NaN, infinities, SRTM's -32768 and heights no ground has are
// missing; they neither pull the range nor stay holes.
TEST(ElevationMaps, VoidsAreFilledAndLeaveTheRangeAlone) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const std::array<std::pair<std::pair<int, int>, double>, 6> voids = {{{{10, 10}, std::nan("")},
                                                                          {{20, 30}, Inf},
                                                                          {{30, 50}, -Inf},
                                                                          {{40, 70}, -32768.0},
                                                                          {{50, 90}, 1e30},
                                                                          {{60, 110}, -20000.0}}};
    const Raster raster = metreGrid([&](int c, int r) {
        for (const auto& [cell, v] : voids)
            if (cell == std::pair{c, r}) return v;
        return 5.0 * c + 2.0 * r;
    });
    TempDir dir;
    const Import got = importMap(dir, "voids.tif", "GTiff", raster);
    const std::vector<int> expected =
        expectedBytes([](int x, int z) { return 5.0 * x + 2.0 * z; }, 0, 5.0 * 191 + 2.0 * 127);
    for (const auto& [cell, v] : voids)
        EXPECT_NEAR(at(got.map, cell.first, cell.second), expected[192 * cell.second + cell.first],
                    1);
    EXPECT_NE(summaryOf(got.run).find("heights 0.0 to 1209.0 m"), std::string::npos) << got.run.err;
    EXPECT_NE(summaryOf(got.run).find("0.024 % of the cells filled"), std::string::npos)
        << got.run.err;
}

// A band's scale and offset, and heights in feet, give metres: --range in
// metres shows it.
TEST(ElevationMaps, ScaleOffsetAndFeetGiveMetres) {
    struct Case {
        const char* what;
        double scale;
        double offset;
        const char* unit;
        double metresPerValue;
        double offsetMetres;
    };
    const Case cases[] = {
        {"scaled", 0.5, 100, "", 0.5, 100},
        {"feet", 1, 0, "ft", 0.3048, 0},
        {"scaled feet", 2, 10, "foot", 2 * 0.3048, 10 * 0.3048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raster raster = metreGrid([](int col, int row) { return col + 10.0 * row; }, "Int16");
        raster.scale = c.scale;
        raster.offset = c.offset;
        raster.unit = c.unit;
        TempDir dir;
        const Import got = importMap(dir, "dem.tif", "GTiff", raster, {"--range", "100", "300"});
        auto metres = [&](int x, int z) {
            return (x + 10.0 * z) * c.metresPerValue + c.offsetMetres;
        };
        EXPECT_EQ(got.map, expectedBytes(metres, 100, 300));
    }
}

}  // namespace
