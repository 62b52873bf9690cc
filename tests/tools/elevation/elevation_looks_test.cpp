// The surface images of an imported place: the sea where the sea cells are,
// snow where the real ground passes the snow line, the look the place gets,
// the preview, and the renderer drawing the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

ScenegenRun import(const TempDir& dir, const Raster& raster,
                   const std::vector<std::string>& extra) {
    writeRaster(dir.path / "dem.tif", "GTiff", raster);
    std::vector<std::string> args = {"--out", "scene", "--heights", "dem.tif"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ScenegenRun run = runClassicScenegen(dir.path, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
}

bool isWater(const std::uint8_t* p) { return p[0] == 34 && p[1] == 74 && p[2] == 116; }

// Sea in the cells of columns 0 to 39 and rows 0 to 19. A texel lies over
// the cell nearest its centre: column u at (u + 0.5) * 191 / 255 cells,
// row v at (v + 0.5) * 127 / 255, so texel columns 0 to 52 and rows 0 to 38.
TEST(ElevationLooks, SeaTexelsLieOverTheSeaCells) {
    TempDir dir;
    import(dir, metreGrid([](int c, int r) { return c < 40 || r < 20 ? -10.0 : 100.0 + 5 * c + r;
}),
           {"--sea-level", "0"});
const fs::path img = dir.path / "scene" / "img";
const Rgb rock = readRgb(img / "rock.bmp");
const Rgb snow = readRgb(img / "snow.bmp");
const Rgb mask = readRgb(img / "mix_mask.bmp");
const Rgb normal = readRgb(img / "rock_normal.bmp");
const Rgb parallax = readRgb(img / "rock_parallax.bmp");
ASSERT_EQ(rock.width, 256);
for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
        const bool sea = u <= 52 || v <= 38;
        ASSERT_EQ(isWater(rock.at(u, v)), sea) << u << ", " << v;
        ASSERT_EQ(isWater(snow.at(u, v)), sea) << u << ", " << v;
        if (!sea) continue;
        ASSERT_EQ(mask.at(u, v)[0], 255);  // the snow line at 19 steps, over the flat water at 0
        ASSERT_EQ(parallax.at(u, v)[0], 128);
        ASSERT_EQ(std::vector<int>(normal.at(u, v), normal.at(u, v) + 3),
                  (std::vector<int>{128, 128, 255}));
    }
}  // namespace

// A ramp from 0 to 7640 m (31 steps of 246 m) with the snow line at
// 4000 m: wherever the ground lies more than a step above the line, the
// renderer's own blurred height reaches the mask's snow line, and more than
// a step below it stays under it.
TEST(ElevationLooks, SnowFallsWhereTheRealGroundPassesTheSnowLine) {
    TempDir dir;
    const ScenegenRun run =
        import(dir, metreGrid([](int c, int) { return 40.0 * c; }), {"--snow-line", "4000"});
    EXPECT_NE(run.err.find("look alpine, snow above 4000 m"), std::string::npos) << run.err;
    const std::vector<int> bytes = readHeightMap(dir.path / "scene" / "malli.bmp");
    HeightMap map(192 * 128);
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 192; ++x)
            map[192 * (127 - z) + x] = static_cast<std::uint8_t>(bytes[192 * z + x]);
    blurHeightMap(map);
    const Rgb mask = readRgb(dir.path / "scene" / "img" / "mix_mask.bmp");
    int snowy = 0;
    int bare = 0;
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const int x = ((2 * u + 1) * 191 + 255) / 510;
            const int z = ((2 * v + 1) * 127 + 255) / 510;
            const float line = 4.0f + mask.at(u, v)[0] * 15.0f / 255.0f;
            const int ground = gridHeight(map, x, z);
            const double metres = 40.0 * x;
            if (metres > 4000 + 250) {
                ASSERT_LE(line, ground) << u << ", " << v;
                ++snowy;
            } else if (metres < 4000 - 250) {
                ASSERT_GT(line, ground) << u << ", " << v;
                ++bare;
            }
        }
    EXPECT_GT(snowy, 20000);
    EXPECT_GT(bare, 20000);
}

// A plateau of 300 to 550 m at 50 N gets no snow but meadow; a range up to
// 3500 m at 46 N its snow above the line of its latitude (snow is the only
// cover whose blue passes 240).
TEST(ElevationLooks, APlateauHasNoSnowAndAMountainRangeHas) {
    struct Case {
        const char* what;
        double top;
        double latitude;
        const char* look;
    };
    const Case cases[] = {
        {"plateau", 550, 50, "look temperate, meadow on gentle ground"},
        {"range", 3500, 46, "look alpine, snow above 2900 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raster raster;
        raster.width = 300;
        raster.height = 200;
        raster.transform = {{7, 0.002, 0, c.latitude + 0.2, 0, -0.002}};
        raster.epsg = 4326;
        raster.value = [&](int col, int row) {
            return 300 + (c.top - 300) * (0.5 + 0.5 * std::sin(col * 0.05) * std::cos(row * 0.04));
        };
        TempDir dir;
        const ScenegenRun run = import(dir, raster, {});
        EXPECT_NE(run.err.find(c.look), std::string::npos) << run.err;
        const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.bmp");
        int white = 0;
        for (std::size_t i = 0; i < rock.bytes.size(); i += 3) white += rock.bytes[i + 2] >= 240;
        EXPECT_EQ(white > 500, c.top > 1000) << white;
        EXPECT_EQ(readRgb(dir.path / "scene" / "img" / "snow.bmp").bytes, rock.bytes);
    }
}

// A picture's values are no metres: its surfaces are the seed's own.
TEST(ElevationLooks, APictureKeepsTheSeedsSurfaces) {
    const Raster raster = slopedPicture();
    TempDir dir;
    writeRaster(dir.path / "dem.png", "PNG", raster);
    ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "plain", "--seed", "4"}).status, 0);
    ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "real", "--seed", "4", "--heights", "dem.png"})
                  .status,
              0);
    auto plain = snapshot(dir.path / "plain");
    auto real = snapshot(dir.path / "real");
    EXPECT_NE(plain["malli.bmp"], real["malli.bmp"]);
    plain.erase("malli.bmp");
    real.erase("malli.bmp");
    EXPECT_EQ(plain.size(), 8u);  // img and its seven images
    EXPECT_EQ(plain, real);
}

// The outline where the window is: columns 150 to 450 and rows 100 to 300
// of a 600 x 400 raster, on a preview of 1024 x 683 pixels.
TEST(ElevationLooks, PreviewShowsTheWindowAndWithoutOutIsAllThatIsWritten) {
    Raster raster;
    raster.width = 600;
    raster.height = 400;
    raster.transform = {{0, 10, 0, 4000, 0, -10}};
    raster.value = [](int c, int r) {
        return 200 + 50 * std::sin(c * 0.03) + 30 * std::cos(r * 0.05);
    };
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", raster);
    const auto before = snapshot(dir.path);
    const ScenegenRun run =
        runClassicScenegen(dir.path, {"--heights", "dem.tif", "--bounds", "1500", "1000", "4500",
                                      "3000", "--preview", "look.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote the preview look.png (1024 x 683 pixels)\n");
    auto after = snapshot(dir.path);
    ASSERT_EQ(after.size(), before.size() + 1);
    const Rgb preview = readRgb(dir.path / "look.png");
    ASSERT_EQ(preview.width, 1024);
    ASSERT_EQ(preview.height, 683);
    auto outline = [&](int x, int y) {
        const std::uint8_t* p = preview.at(x, y);
        return p[0] == 255 && p[1] == 48 && p[2] == 32;
    };
    // The four edges, at a third and two thirds of their length.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{256, 250},
                                                               {256, 430},
                                                               {768, 250},
                                                               {768, 430},
                                                               {427, 171},
                                                               {597, 171},
                                                               {427, 512},
                                                               {597, 512}})
        EXPECT_TRUE(outline(x, y)) << x << ", " << y;
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{100, 100}, {400, 420}, {900, 600}, {256, 100}})
        EXPECT_FALSE(outline(x, y)) << x << ", " << y;
    // The arrow points up, to the north, from the middle.
    const std::uint8_t* arrow = preview.at(512, 300);
    EXPECT_TRUE(arrow[0] == 255 && arrow[1] == 224 && arrow[2] == 0);
}

// End to end: the renderer takes an imported scene.
TEST(ElevationLooks, RendererDrawsAnImportedScene) {
    if (!std::getenv("LANDSCAPE_BIN")) GTEST_SKIP() << "LANDSCAPE_BIN is not set";
    TempDir dir;
    import(dir, metreGrid([](int c, int r) { return c < 30 ? -5.0 : 20.0 * c + 3.0 * r;
}), {"--sea-level", "0"});
const RunResult render = runProgram(landscapeBinary(), dir.path / "scene");
ASSERT_EQ(render.status, 0) << render.output;
EXPECT_NE(render.output.find("It's done"), std::string::npos) << render.output;
const Bytes picture = readFile(dir.path / "scene" / "teos.bmp");
ASSERT_EQ(picture.size(), 54u + 600 * 400 * 3);
}

}  // namespace
