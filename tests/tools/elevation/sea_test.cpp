// The sea at a level: the ground that the open sea reaches through cells at
// or below it, on a grid and through the ground around an imported map.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
