// The sea at a level: the ground that the open sea reaches through cells at
// or below it, on a grid and through the ground around an imported map; and
// flat water surfaces that the data holds at their own height.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/elevation/raster_fixture.h"
#include "tools/elevation/sea.h"

namespace {

// A grid drawn in characters: '.' ground at 100 m, '-' at -10 m, '0' at
// 0 m, 'n' nodata, 'o' outside the samples, 'h' 500 m.
CellHeights grid(const std::vector<std::string>& rows) {
    CellHeights cells;
    for (const std::string& row : rows)
        for (const char c : row) {
            const double h = c == '-' ? -10 : (c == '0' ? 0 : (c == 'h' ? 500 : 100));
            cells.heights.push_back(h);
            cells.origins.push_back(c == 'n'   ? CellOrigin::NoData
                                    : c == 'o' ? CellOrigin::Outside
                                               : CellOrigin::Samples);
        }
    return cells;
}

std::vector<std::string> drawn(const std::vector<bool>& sea, int width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < sea.size(); ++i) {
        if (i % static_cast<std::size_t>(width) == 0) rows.emplace_back();
        rows.back() += sea[i] ? '~' : '.';
    }
    return rows;
}

struct FloodCase {
    const char* what;
    std::vector<std::string> ground;
    std::vector<std::string> sea;
};

TEST(Sea, FloodsOnlyWhatTheOpenSeaReaches) {
    const FloodCase cases[] = {
        {"an inlet open to the edge floods, a closed basin beside it stays dry",
         {"--.....", "--.--..", "---.-..", "--.....", "-..--..", "-.....-"},
         {"~~.....", "~~.....", "~~~....", "~~.....", "~......", "~.....~"}},
        {"a corner does not let the water through",
         {"-......", ".-.....", "..-....", "......."},
         {"~......", ".......", ".......", "......."}},
        {"nodata along the edge beside low ground is sea, and so is the ground it reaches",
         {"nnn....", "nn0-...", "n0.-...", "n......"},
         {"~~~....", "~~~~...", "~~.~...", "~......"}},
        {"nodata beside high ground (outside a country) is not",
         {"nnnhhhh", "nnh-.hh", "nhhh.hh", "nhhhhhh"},
         {".......", ".......", ".......", "......."}},
        {"low ground beside the end of the samples is open to the sea",
         {"ooo....", "o--.-..", "o-.....", "o......"},
         {".......", ".~~....", ".~.....", "......."}},
    };
    for (const FloodCase& c : cases) {
        const int width = static_cast<int>(c.ground[0].size());
        const int height = static_cast<int>(c.ground.size());
        EXPECT_EQ(drawn(floodSea(grid(c.ground), width, height, 0), width), c.sea) << c.what;
    }
    // Only where the edge is open.
    const std::vector<std::string> ground = {"-.-", "-.-", "-.-"};
    std::vector<bool> open(9, false);
    open[2] = true;
    EXPECT_EQ(drawn(floodSea(grid(ground), 3, 3, 0, open), 3),
              (std::vector<std::string>{"..~", "..~", "..~"}));
}

struct FlatCase {
    const char* what;
    std::function<double(int x, int y)> height;  // on a 48 x 32 grid, a sample a cell
    double lake;                                 // the surface found, NaN for none
    double samplesPerCell = 1;
};

TEST(Sea, AFlatWaterSurfaceIsToldFromFlatGround) {
    constexpr int Width = 48;
    constexpr int Height = 32;
    auto radius = [](int x, int y) { return std::hypot(x - 23.5, y - 15.5); };
    const double none = std::nan("");
    const FlatCase cases[] = {
        {"a lake at its own height in a bowl of hills",
         [&](int x, int y) { return radius(x, y) < 9 ? 350.0 : 330.0 + 3.7 * radius(x, y); }, 350},
        {"a lake below sea level, the Caspian's",
         [&](int x, int y) { return radius(x, y) < 9 ? -30.0 : -50.0 + 2.3 * radius(x, y); }, -30},
        {"a plain sloping through whole metres: terraces with lower ground downhill",
         [](int x, int y) { return std::floor(200 + 0.1 * x + 0.01 * y); }, none},
        {"the lowest of those terraces, cut off by the map's edge",
         [](int x, int) { return std::floor(200 + 0.1 * x); }, none},
        {"a plateau's top stored as whole metres",
         [&](int x, int y) { return std::floor(std::min(900.0, 1200 - 40 * radius(x, y))); }, none},
        {"a closed basin below sea level whose floor is not flat",
         [&](int x, int y) { return -80 + 0.37 * radius(x, y) * radius(x, y); }, none},
        {"a lake along the map's edge, more edge than shore",
         [](int, int y) { return y < 3 ? 10.0 : 10.0 + 1.3 * y; }, none},
        {"a pond, too small a share of a coarse map",
         [&](int x, int y) { return radius(x, y) < 1.2 ? 350.0 : 330.0 + 3.7 * radius(x, y); },
         none, 100},
    };
    for (const FlatCase& c : cases) {
        CellHeights cells;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                cells.heights.push_back(c.height(x, y));
                cells.origins.push_back(CellOrigin::Samples);
            }
        const FlatWater flat = findFlatWater(cells, Width, Height, c.samplesPerCell);
        if (std::isnan(c.lake)) {
            EXPECT_TRUE(flat.surfaces.empty()) << c.what << ": " << flat.surfaces[0].height;
            continue;
        }
        ASSERT_EQ(flat.surfaces.size(), 1u) << c.what;
        EXPECT_EQ(flat.surfaces[0].height, c.lake) << c.what;
        // Just the surface: at a sample a cell no resampling bends it.
        for (std::size_t i = 0; i < cells.heights.size(); ++i)
            ASSERT_EQ(flat.water[i], cells.heights[i] == c.lake) << c.what << " " << i;
        // A handful of samples spread over many cells is no lake; nor is the sea's water.
        EXPECT_TRUE(findFlatWater(cells, Width, Height, 0.1).surfaces.empty()) << c.what;
        EXPECT_TRUE(findFlatWater(cells, Width, Height, 1, flat.water).surfaces.empty()) << c.what;
    }
}

// A trough from -50 m down across the window from its left edge to its
// right one: closed off outside the window it stays dry, though the
// window's edges cut it; opened to the raster's edge outside the window it
// is sea. (Its floor slopes, as a rift's does: a flat one would be a lake.)
TEST(Sea, TheGroundAroundTheMapTellsABasinFromAnInlet) {
    for (const bool open : {false, true}) {
        Raster raster;
        raster.width = 600;
        raster.height = 400;
        raster.transform = {{0, 100, 0, 40000, 0, -100}};
        raster.value = [open](int c, int r) {
            const bool trough = r >= 190 && r < 210 && c < 500 && (open || c >= 100);
            return trough ? -50.0 - 0.01 * c : 200.0 + 0.1 * c;
        };
        TempDir dir;
        writeRaster(dir.path / "dem.tif", "GTiff", raster);
        const ScenegenRun run =
            runClassicScenegen(dir.path, {"--out", "scene", "--heights", "dem.tif", "--bounds",
                                          "20000", "13333", "40000", "26667", "--sea-level", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        // The trough's rows 190 to 209 are the map's 54 to 73; texel row 134
        // lies over map row 67, texel row 40 over 20.
        const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.bmp");
        auto water = [&](int u, int v) {
            const std::uint8_t* p = rock.at(u, v);
            return p[0] == 34 && p[1] == 74 && p[2] == 116;
        };
        for (int u = 0; u < 256; ++u) {
            ASSERT_EQ(water(u, 134), open) << u;
            ASSERT_FALSE(water(u, 40)) << u;
        }
        EXPECT_EQ(run.err.find("sea 0.0 % at or below 0 m, 14.") != std::string::npos, !open)
            << run.err;
        EXPECT_EQ(run.err.find("lower ground closed off from it left dry") != std::string::npos,
                  !open)
            << run.err;
    }
}

// The same on a map some 2500 km wide, whose ground five times as large
// would go too far round the Earth: the ground around it still tells.
TEST(Sea, AWideMapLooksAroundItToo) {
    for (const bool open : {false, true}) {
        Raster raster;
        raster.width = 120;
        raster.height = 80;
        raster.transform = {{0, 1, 0, 80, 0, -1}};
        raster.epsg = 4326;
        raster.value = [open](int c, int r) {
            const bool trough = r >= 39 && r < 42 && c < 60 && (open || c >= 10);
            return trough ? -50.0 : 200.0;
        };
        TempDir dir;
        writeRaster(dir.path / "dem.tif", "GTiff", raster);
        const ScenegenRun run =
            runClassicScenegen(dir.path, {"--out", "scene", "--heights", "dem.tif", "--bounds",
                                          "20", "30", "50", "50", "--sea-level", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("lower ground closed off from it left dry") != std::string::npos,
                  !open)
            << run.err;
        EXPECT_EQ(run.err.find("sea 0.0 % at or below 0 m") != std::string::npos, !open) << run.err;
    }
}

// A place with all three: the open sea in the west, a dry basin below sea
// level that is closed off, and a lake at 350 m. With --sea-level 0 the
// scene paints the sea and the lake as water, the summary names the lake's
// height, and the preview is blue just where the scene's water is.
TEST(Sea, TheSummaryAndThePreviewShowTheWaterTheScenePaints) {
    Raster raster;
    raster.width = 600;
    raster.height = 400;
    raster.transform = {{0, 100, 0, 40000, 0, -100}};
    raster.value = [](int c, int r) {
        const double x = 100 * c + 50;
        const double y = 40000 - 100 * r - 50;
        const double basin = std::hypot(x - 26000, y - 18000);
        const double lake = std::hypot(x - 35000, y - 23000);
        if (x < 15000) return -50.0;
        if (basin < 2000) return -80 + basin / 100;
        if (lake < 1500) return 350.0;
        return 360 + 0.003 * (x - 15000) + 0.002 * y;
    };
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", raster);
    const ScenegenRun run = runClassicScenegen(
        dir.path, {"--out", "scene", "--heights", "dem.tif", "--bounds", "20000", "13333", "40000",
                   "26667", "--sea-level", "0", "--preview", "preview.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("lower ground closed off from it left dry; painted as water at its "
                           "own flat surface: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" at 350.0 m; look"), std::string::npos) << run.err;
    // The lake's texels are water, the basin's are not.
    const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.bmp");
    auto water = [&](int u, int v) {
        const std::uint8_t* p = rock.at(u, v);
        return p[0] == 34 && p[1] == 74 && p[2] == 116;
    };
    EXPECT_TRUE(water(192, 70));
    EXPECT_FALSE(water(77, 166));
    // The preview, 40 km across from 10 km east: the sea, the lake blue; the basin green.
    const Rgb preview = readRgb(dir.path / "preview.png");
    auto at = [&](double x, double y) {
        return preview.at(static_cast<int>((x - 10000) / 40000 * 1024),
                          static_cast<int>((33333 - y) / 40000 * 1024));
    };
    for (const auto& [x, y, blue] : {std::tuple{12000.0, 20000.0, true},
                                     {35000.0, 23000.0, true},
                                     {26000.0, 18000.0, false},
                                     {45000.0, 10000.0, false}}) {
        const std::uint8_t* p = at(x, y);
        EXPECT_EQ(p[2] > p[1] && p[2] > p[0], blue)
            << x << " " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    // Without a sea level the scene paints no water, and the hint names the lake.
    const ScenegenRun dry = runClassicScenegen(
        dir.path,
        {"--out", "dry", "--heights", "dem.tif", "--bounds", "20000", "13333", "40000", "26667"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.err.find("the map holds a flat surface of "), std::string::npos) << dry.err;
    EXPECT_NE(dry.err.find(" % of the map at 350.0 m, as a lake's is; --sea-level (0, say) "
                           "paints it as water"),
              std::string::npos)
        << dry.err;
}

}  // namespace
