// --colors: a raster of colours draped over an imported place, texel by
// texel over the ground it covers, its bands stretched or its colour table
// read, and the look's own surface where it has none.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gdal.h>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

// A colour raster without a coordinate system (as the heights have none):
// bands of the type given, value(band, column, row); an optional colour
// table on band 1 and nodata.
struct ColorRaster {
    int width = 0;
    int height = 0;
    int bands = 3;
    std::array<double, 6> transform{};
    GDALDataType type = GDT_Byte;
    std::function<double(int band, int col, int row)> value;
    std::vector<std::array<short, 3>> table;
    std::optional<double> noData;
};

void writeColors(const fs::path& path, const ColorRaster& c) {
    GDALAllRegister();
    GDALDatasetH mem =
        GDALCreate(GDALGetDriverByName("MEM"), "", c.width, c.height, c.bands, c.type, nullptr);
    ASSERT_NE(mem, nullptr);
    GDALSetGeoTransform(mem, const_cast<double*>(c.transform.data()));
    for (int b = 1; b <= c.bands; ++b) {
        std::vector<double> values;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) values.push_back(c.value(b, col, r));
        GDALRasterBandH band = GDALGetRasterBand(mem, b);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, c.width, c.height, values.data(), c.width,
                               c.height, GDT_Float64, 0, 0),
                  CE_None);
        if (c.noData) GDALSetRasterNoDataValue(band, *c.noData);
    }
    if (!c.table.empty()) {
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            const GDALColorEntry e{c.table[i][0], c.table[i][1], c.table[i][2], 255};
            GDALSetColorEntry(table, static_cast<int>(i), &e);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(mem, 1), table);
        GDALDestroyColorTable(table);
    }
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("GTiff"), path.string().c_str(), mem,
                                      FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALClose(mem);
}

// A grey PNG's bytes, row 0 on top.
std::vector<std::uint8_t> greyOf(const fs::path& path) {
    GDALDatasetH ds = GDALOpen(path.string().c_str(), GA_ReadOnly);
    if (!ds) return {};
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, w, h, bytes.data(), w, h,
                           GDT_Byte, 0, 0),
              CE_None);
    GDALClose(ds);
    return bytes;
}

// The heights: metreGrid's 192 x 128 cells of 100 m, a fine map of the same.
ScenegenRun drape(const TempDir& dir, const ColorRaster& colors,
                  const std::vector<std::string>& extra, double (*heights)(int, int)) {
    writeRaster(dir.path / "dem.tif", "GTiff", metreGrid(heights));
    writeColors(dir.path / "colors.tif", colors);
    // The map of the raster's own 192 x 128 samples of 100 m, as the
    // expectations below have it: the default window with a fine map leaves
    // room around itself and would take finer cells.
    std::vector<std::string> args = {"--out",    "scene",      "--heights",  "dem.tif",
                                     "--colors", "colors.tif", "--map-size", "192x128"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ScenegenRun run = runScenegen(dir.path, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
}

double gentle(int c, int r) { return 100 + 0.5 * c + 0.2 * r; }

// Colours whose red is the ground's x and green its y (metres, stretched
// by --colors-range over 0 to 19200 and 0 to 12800), on pixels of 37 m that
// start elsewhere than the map: each texel shows the ground under its
// centre, at the map's image size and at another.
TEST(Colors, TheDrapeLinesUpCellForCell) {
    ColorRaster colors;
    colors.width = 600;
    colors.height = 400;
    colors.transform = {-1000, 37, 0, 13500, 0, -37};
    colors.type = GDT_Float32;
    colors.value = [&](int band, int col, int row) {
        const double x = -1000 + 37 * (col + 0.5);
        const double y = 13500 - 37 * (row + 0.5);
        return band == 1 ? x : (band == 2 ? y : 0.0);
    };
    for (const auto& [sx, sy] : {std::pair{192, 128}, {300, 200}}) {
        TempDir dir;
        const std::string size = std::to_string(sx) + "x" + std::to_string(sy);
        const ScenegenRun run = drape(
            dir, colors, {"--image-size", size, "--colors-range", "0,19200,0,12800,0,1"}, gentle);
        EXPECT_NE(run.err.find("colours from colors.tif (bands 1, 2, 3, stretched over the "
                               "ranges given), 37.0 m a pixel against 100 m a cell"),
                  std::string::npos)
            << run.err;
        const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
        ASSERT_EQ(rock.width, sx);
        EXPECT_EQ(readRgb(dir.path / "scene" / "img" / "snow.png").bytes, rock.bytes);
        const std::vector<std::uint8_t> parallax =
            greyOf(dir.path / "scene" / "img" / "rock_parallax.png");
        for (int v = 1; v < sy - 1; ++v)
            for (int u = 1; u < sx - 1; ++u) {
                // Map sample c stands at x = 100 (c + 0.5); texel u's ground
                // runs from sample u 191 / (sx - 1) to the next texel's.
                const double x = 100 * ((u + 0.5) * 191.0 / (sx - 1) + 0.5);
                const double y = 12800 - 100 * ((v + 0.5) * 127.0 / (sy - 1) + 0.5);
                ASSERT_NEAR(rock.at(u, v)[0], x * 255 / 19200, 0.75) << u << ", " << v;
                ASSERT_NEAR(rock.at(u, v)[1], y * 255 / 12800, 0.75) << u << ", " << v;
                ASSERT_EQ(parallax[static_cast<std::size_t>(sx) * v + u], 128);
            }
    }
}

// A land-cover map: band 1's colour table (red above, green below) on its
// right half, nodata (index 0) on its left, where the look's meadow shows.
TEST(Colors, AColourTableAndNodataShowTheLooksOwnSurface) {
    ColorRaster colors;
    colors.width = 96;
    colors.height = 64;
    colors.bands = 1;
    colors.transform = {0, 200, 0, 12800, 0, -200};
    colors.table = {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}};
    colors.noData = 0;
    colors.value = [](int, int col, int row) { return col < 48 ? 0.0 : (row < 32 ? 1.0 : 2.0); };
    TempDir dir;
    const ScenegenRun run = drape(dir, colors, {}, gentle);
    EXPECT_NE(run.err.find("(band 1's colour table), 200 m a pixel against 100 m a cell, over 49."),
              std::string::npos)
        << run.err;
    const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
    auto is = [&](int u, int v, int r, int g, int b) {
        const std::uint8_t* p = rock.at(u, v);
        return p[0] == r && p[1] == g && p[2] == b;
    };
    for (int v = 2; v < 126; ++v)
        for (int u = 2; u < 190; ++u) {
            if (u < 90) {
                ASSERT_FALSE(is(u, v, 200, 30, 30) || is(u, v, 30, 200, 30)) << u << ", " << v;
                ASSERT_GT(rock.at(u, v)[1], rock.at(u, v)[2]) << u << ", " << v;  // meadow
            } else if (u > 98 && (v < 60 || v > 68)) {
                ASSERT_TRUE(v < 64 ? is(u, v, 200, 30, 30) : is(u, v, 30, 200, 30))
                    << u << ", " << v;
            }
        }
}

// 16-bit bands rising from 0 to 9999 across: stretched from their 2nd to
// their 98th percentile, the lowest fiftieth black, the highest white, the
// middle grey.
TEST(Colors, DataBeyondEightBitsIsStretched) {
    ColorRaster colors;
    colors.width = 192;
    colors.height = 128;
    colors.transform = {0, 100, 0, 12800, 0, -100};
    colors.type = GDT_UInt16;
    colors.value = [](int, int col, int) { return std::floor(col * 9999.0 / 191); };
    TempDir dir;
    const ScenegenRun run = drape(dir, colors, {}, gentle);
    EXPECT_NE(run.err.find("(bands 1, 2, 3, stretched from 2 to 98 % of each band)"),
              std::string::npos)
        << run.err;
    const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
    for (int u = 0; u < 190; ++u) {
        const std::uint8_t* p = rock.at(u, 64);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << u;
        EXPECT_TRUE(u >= 2 || p[0] == 0) << u;
        EXPECT_TRUE(u <= 188 || p[0] == 255) << u;
        EXPECT_TRUE(u == 0 || p[0] >= rock.at(u - 1, 64)[0]) << u;
    }
    EXPECT_NEAR(rock.at(95, 64)[0], 128, 4);
}

// Snow goes on the colours only below an explicit snow line: a ramp to
// 7640 m under grey colours has none at the default line, and snow above
// 4000 m with --snow-line 4000.
TEST(Colors, SnowGoesOnTheColoursOnlyWhenAsked) {
    ColorRaster colors;
    colors.width = 192;
    colors.height = 128;
    colors.transform = {0, 100, 0, 12800, 0, -100};
    colors.value = [](int, int, int) { return 100.0; };
    for (const bool asked : {false, true}) {
        TempDir dir;
        const ScenegenRun run = drape(
            dir, colors,
            asked ? std::vector<std::string>{"--snow-line", "4000"} : std::vector<std::string>{},
            [](int c, int) { return 40.0 * c; });
        const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
        for (int u = 0; u < 190; ++u) {
            const bool snow = rock.at(u, 64)[2] >= 240;
            ASSERT_TRUE(snow || u <= 110 || !asked) << u;
            ASSERT_TRUE(!snow || (u >= 95 && asked)) << u;
        }
    }
}

// A colour file that is not there, or has no place on the ground, ends the
// run with its name and the reason.
TEST(Colors, AFileThatCannotBeDrapedIsRefused) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", metreGrid(gentle));
    Raster picture = slopedPicture();
    picture.type = "Byte";
    picture.value = [](int c, int) { return c; };
    writeRaster(dir.path / "plain.png", "PNG", picture);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.tif", "scenegen: missing.tif: no such file"},
        {"plain.png",
         "scenegen: plain.png: it has no georeferencing, so it has no place on the "
         "ground"},
    };
    for (const auto& [file, says] : cases) {
        const ScenegenRun run =
            runScenegen(dir.path, {"--out", "scene", "--heights", "dem.tif", "--colors", file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, std::string(says) + "\n");
    }
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

}  // namespace
