// Rasters of the kinds people have, imported by scenegen --heights, each
// against the map worked out by hand: the window, the averaging, the bytes
// and the orientation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

// Writes the raster, imports it into "scene" and returns the map.
std::vector<int> importMap(const TempDir& dir, const std::string& file, const std::string& driver,
                           const Raster& raster, std::vector<std::string> extra = {}) {
    writeRaster(dir.path / file, driver, raster);
    std::vector<std::string> args = {"--out", "scene", "--heights", file};
    args.insert(args.end(), extra.begin(), extra.end());
    const ScenegenRun run = runScenegen(dir.path, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return readHeightMap(dir.path / "scene" / "malli.bmp");
}

// 400 x 256 samples of 0.02 by 0.01 degrees centred on latitude 60, where a
// degree of longitude is half as long: square ground, so the window is the
// middle 384 columns and each cell the mean of 2 x 2 samples. Rows run
// south from the first, which is the map's top.
TEST(ElevationImport, GeoTiffInDegreesAveragesAndFillsItsNodataHole) {
    Raster raster;
    raster.width = 400;
    raster.height = 256;
    raster.transform = {{10.0, 0.02, 0, 61.28, 0, -0.01}};
    raster.epsg = 4326;
    raster.noData = -9999;
    raster.value = [](int c, int r) {
        const bool hole = c >= 100 && c <= 101 && r >= 50 && r <= 53;  // cells (46, 25) and (46, 26)
        const bool half = c == 150 && r >= 80 && r <= 81;               // half of cell (71, 40)
        return hole || half ? -9999.0 : 4.0 * c + 6.0 * r;
    };
    TempDir dir;
    const std::vector<int> map = importMap(dir, "dem.tif", "GTiff", raster);
    auto mean = [](int x, int z) { return 4.0 * (8.5 + 2 * x) + 6.0 * (2 * z + 0.5); };
    auto cell = [&](int x, int z) {
        if (x == 71 && z == 40) return 4.0 * 151 + 6.0 * 80.5;
        // Nearest cells with data: left, right and the one above (below is empty too).
        if (x == 46 && z == 25) return (mean(45, 25) + mean(47, 25) + mean(46, 24)) / 3;
        if (x == 46 && z == 26) return (mean(45, 26) + mean(47, 26) + mean(46, 27)) / 3;
        return mean(x, z);
    };
    EXPECT_EQ(map, expectedBytes(cell, mean(0, 0), mean(191, 127)));
    EXPECT_EQ(map[0], 255);                  // north-west: lowest
    EXPECT_EQ(map[192 * 128 - 1], 0);        // south-east: highest
}

// An ESRI ASCII grid of 30 m cells (no coordinate system): 100 x 64 is
// wider than 3 : 2, so the window is columns 2 to 97 and each sample covers
// 2 x 2 cells. --range clamps heights beyond it.
Raster asciiGrid() {
    Raster raster;
    raster.width = 100;
    raster.height = 64;
    raster.transform = {{1000, 30, 0, 2000 + 64 * 30, 0, -30}};
    raster.type = "Int32";
    raster.value = [](int c, int r) { return 1000.0 + 10 * c - 5 * r; };
    return raster;
}

TEST(ElevationImport, AsciiGridCentredWindowWithClampedRange) {
    TempDir dir;
    const std::vector<int> map = importMap(dir, "dem.asc", "AAIGrid", asciiGrid(), {"--range", "1100", "1600"});
    auto cell = [](int x, int z) { return 1000.0 + 10 * (2 + x / 2) - 5 * (z / 2); };
    EXPECT_EQ(map, expectedBytes(cell, 1100, 1600));
    EXPECT_EQ(map[0], 255);    // 1020 - 0, below the range
    EXPECT_EQ(map[191], 0);    // 1970, above it
}

// Bounds in metres: columns 10 to 57 and rows 8 to 39, each sample 4 x 4 cells.
TEST(ElevationImport, AsciiGridBoundsInItsOwnCoordinates) {
    TempDir dir;
    const std::vector<int> map =
        importMap(dir, "dem.asc", "AAIGrid", asciiGrid(), {"--bounds", "1300", "2720", "2740", "3680"});
    auto cell = [](int x, int z) { return 1000.0 + 10 * (10 + x / 4) - 5 * (8 + z / 4); };
    EXPECT_EQ(map, expectedBytes(cell, cell(0, 127), cell(191, 0)));
}

// A 16-bit grey PNG has no georeferencing: a picture, first row on top,
// square samples. 300 x 192 gives the window columns 6 to 293, 1.5 samples
// a cell: cell 2k takes samples 3k and 3k + 1 by 1 : 0.5, cell 2k + 1
// samples 3k + 1 and 3k + 2 by 0.5 : 1.
TEST(ElevationImport, SixteenBitPngIsAPictureWithItsFirstRowOnTop) {
    Raster raster;
    raster.width = 300;
    raster.height = 192;
    raster.type = "UInt16";
    raster.value = [](int c, int r) { return 200.0 * c + 7.0 * r; };
    TempDir dir;
    const std::vector<int> map = importMap(dir, "dem.png", "PNG", raster);
    // The weighted mean sample index of cell i, from sample first on.
    auto index = [](int first, int i) { return first + 3 * (i / 2) + (i % 2 ? 5.0 / 3 : 1.0 / 3); };
    auto cell = [&](int x, int z) { return 200.0 * index(6, x) + 7.0 * index(0, z); };
    EXPECT_EQ(map, expectedBytes(cell, cell(0, 0), cell(191, 127)));
}

// Georeferencing that runs south or west: the first row that is the
// southern edge becomes the bottom of the map, the first column that is the
// eastern edge its right.
TEST(ElevationImport, SouthUpOrEastLeftRasterIsTurnedNorthUp) {
    struct Case {
        const char* what;
        std::array<double, 6> transform;
        bool southUp;
        bool eastLeft;
    };
    const Case cases[] = {
        {"south-up", {500000, 10, 0, 4000000, 0, 10}, true, false},
        {"east-left", {501920, -10, 0, 4001280, 0, -10}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raster raster;
        raster.width = 192;
        raster.height = 128;
        raster.transform = c.transform;
        raster.epsg = 32632;
        raster.value = [](int col, int row) { return 3.0 * col + 11.0 * row; };
        TempDir dir;
        const std::vector<int> map = importMap(dir, "turned.tif", "GTiff", raster);
        auto cell = [&](int x, int z) { return 3.0 * (c.eastLeft ? 191 - x : x) + 11.0 * (c.southUp ? 127 - z : z); };
        EXPECT_EQ(map, expectedBytes(cell, 0, 3.0 * 191 + 11.0 * 127));
    }
}

// 31 x 20 samples give a window from column 0.5: the means of one height
// then differ in their last bits, which must not pass for relief.
TEST(ElevationImport, OneHeightGivesAFlatMapAndAWarning) {
    Raster raster;
    raster.width = 31;
    raster.height = 20;
    raster.type = "Float64";
    raster.value = [](int, int) { return 0.1; };
    TempDir dir;
    writeRaster(dir.path / "flat.tif", "GTiff", raster);
    const ScenegenRun run = runScenegen(dir.path, {"--out", "scene", "--heights", "flat.tif"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "scenegen: warning: flat.tif: every height in the window is 0.1, so the map is flat\n");
    EXPECT_EQ(readHeightMap(dir.path / "scene" / "malli.bmp"), std::vector<int>(192 * 128, 255));
}

// Only the map is imported; the surface images are those of the seed.
TEST(ElevationImport, SurfaceImagesStayThoseOfTheSeed) {
    TempDir dir;
    writeRaster(dir.path / "dem.asc", "AAIGrid", asciiGrid());
    ASSERT_EQ(runScenegen(dir.path, {"--out", "plain", "--seed", "4"}).status, 0);
    ASSERT_EQ(runScenegen(dir.path, {"--out", "real", "--seed", "4", "--heights", "dem.asc"}).status, 0);
    auto plain = snapshot(dir.path / "plain");
    auto real = snapshot(dir.path / "real");
    EXPECT_NE(plain["malli.bmp"], real["malli.bmp"]);
    plain.erase("malli.bmp");
    real.erase("malli.bmp");
    EXPECT_EQ(plain.size(), 8u);  // img and its seven images
    EXPECT_EQ(plain, real);
}

// End to end: the renderer takes an imported scene.
TEST(ElevationImport, RendererDrawsAnImportedScene) {
    if (!std::getenv("LANDSCAPE_BIN")) GTEST_SKIP() << "LANDSCAPE_BIN is not set";
    TempDir dir;
    writeRaster(dir.path / "dem.asc", "AAIGrid", asciiGrid());
    ASSERT_EQ(runScenegen(dir.path, {"--out", "scene", "--heights", "dem.asc"}).status, 0);
    const RunResult render = runProgram(landscapeBinary(), dir.path / "scene");
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_NE(render.output.find("It's done"), std::string::npos) << render.output;
    const Bytes picture = readFile(dir.path / "scene" / "teos.bmp");
    ASSERT_EQ(picture.size(), 54u + 600 * 400 * 3);
}

}  // namespace
