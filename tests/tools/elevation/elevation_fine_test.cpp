// Fine scenes of imported places: the map at the data's own resolution on
// the whole 16-bit range, the surfaces at the images' size, and the view of
// the place in view.txt, down to where a latitude and longitude land.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gdal.h>

#include "tests/tools/elevation/raster_fixture.h"
#include "tools/elevation/solar_position.h"

namespace fs = std::filesystem;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Units = 65535.0 / 2048;  // the heights a fine map spans

struct FineMap {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;  // row 0 the top
    int at(int c, int r) const { return samples.at(static_cast<std::size_t>(width) * r + c); }
};

FineMap readFineMap(const fs::path& path) {
    GDALAllRegister();
    FineMap map;
    GDALDatasetH ds = GDALOpen(path.string().c_str(), GA_ReadOnly);
    if (!ds) {
        ADD_FAILURE() << "cannot open " << path;
        return map;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    EXPECT_EQ(GDALGetRasterCount(ds), 1);
    EXPECT_EQ(GDALGetRasterDataType(band), GDT_UInt16);
    map.width = GDALGetRasterXSize(ds);
    map.height = GDALGetRasterYSize(ds);
    map.samples.resize(static_cast<std::size_t>(map.width) * map.height);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, map.width, map.height, map.samples.data(),
                           map.width, map.height, GDT_UInt16, 0, 0),
              CE_None);
    GDALClose(ds);
    return map;
}

ScenegenRun import(const TempDir& dir, const std::vector<std::string>& extra,
                   const std::string& file = "dem.tif") {
    std::vector<std::string> args = {"--out", "scene", "--heights", file};
    args.insert(args.end(), extra.begin(), extra.end());
    return runScenegen(dir.path, args);
}

// 600 x 400 samples of 10 m without a coordinate system.
Raster tenMetreGrid(std::function<double(int col, int row)> value) {
    Raster raster;
    raster.width = 600;
    raster.height = 400;
    raster.transform = {{0, 10, 0, 4000, 0, -10}};
    raster.value = std::move(value);
    return raster;
}

// 45 to 46 N and 7 to 8.5 E in samples of 0.005 degrees, rising 1000 m a
// degree to the north from 1000 m at 45 N.
Raster northwardRamp() {
    Raster raster;
    raster.width = 300;
    raster.height = 200;
    raster.transform = {{7, 0.005, 0, 46, 0, -0.005}};
    raster.epsg = 4326;
    raster.value = [](int, int r) { return 1000 + 1000 * (1 - 0.005 * (r + 0.5)); };
    return raster;
}

// The ground's metres a degree of latitude there (WGS 84).
double metresPerDegreeNorth(double latitude) {
    const double e2 = 0.00669437999014;
    const double s = std::sin(latitude * Pi / 180);
    const double w = 1 - e2 * s * s;
    return 6378137 * (1 - e2) / (w * std::sqrt(w)) * Pi / 180;
}

using View = std::map<std::string, std::vector<double>>;

View readView(const fs::path& path) {
    const Bytes bytes = readFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    View view;
    for (std::string line; std::getline(in, line);) {
        // The window's place on the map: "window" = left, right, back, front.
        double w[4];
        if (std::sscanf(line.c_str(), "# the window: x %lf to %lf, z %lf to %lf", &w[0], &w[1],
                        &w[2], &w[3]) == 4)
            view["window"] = {w[0], w[1], w[2], w[3]};
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find(" = ");
        EXPECT_NE(eq, std::string::npos) << line;
        if (eq == std::string::npos) continue;
        std::istringstream values(line.substr(eq + 3));
        std::vector<double>& v = view[line.substr(0, eq)];
        for (double d; values >> d;) v.push_back(d);
    }
    return view;
}

// The direction from the eye to look_at, of unit length.
std::array<double, 3> lookDirection(const View& view) {
    const std::vector<double>& e = view.at("eye");
    const std::vector<double>& a = view.at("look_at");
    const double d[3] = {a[0] - e[0], a[1] - e[1], a[2] - e[2]};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / n, d[1] / n, d[2] / n};
}

void expectDirection(const std::array<double, 3>& got, const std::array<double, 3>& want,
                     double tolerance) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

// The default map holds a sample of the data a cell, 3 : 2, up to 4095 x
// 2730, and at least 192 x 128 over the window (the map holds the ground
// around it too); the images by default have the map's size.
TEST(FineImport, TheMapTakesTheDataResolutionIn3To2) {
    struct Case {
        Raster raster;
        std::vector<std::string> extra;
        int width, height, imageWidth, imageHeight;
        const char* says;
    };
    Raster coarse = tenMetreGrid([](int c, int r) { return 100.0 + c + r; });
    coarse.width = 90;
    coarse.height = 60;
    coarse.transform = {{0, 100, 0, 6000, 0, -100}};
    const Case cases[] = {
        {tenMetreGrid([](int c, int r) { return 100.0 + c + r; }),
         {},
         600,
         400,
         600,
         400,
         "a map of 600 x 400 samples, 10.0 m a cell from samples of 10.0 m x 10.0 m"},
        {tenMetreGrid([](int c, int r) { return 100.0 + c + r; }),
         {"--image-size", "256x100"},
         600,
         400,
         256,
         100,
         "a map of 600 x 400 samples"},
        // (0: the window's 192 x 128 cells or a few more, as the summary says.)
        {coarse, {}, 0, 0, 0, 0, "from samples of 100 m x 100 m"},
        {tenMetreGrid([](int c, int r) { return 100.0 + c + r; }),
         {"--map-size", "300x200"},
         300,
         200,
         300,
         200,
         "a map of 300 x 200 samples, 20.0 m a cell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TempDir dir;
        writeRaster(dir.path / "dem.tif", "GTiff", c.raster);
        const ScenegenRun run = import(dir, c.extra);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        const FineMap map = readFineMap(dir.path / "scene" / "malli.png");
        const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
        EXPECT_FALSE(fs::exists(dir.path / "scene" / "malli.bmp"));
        if (c.width == 0) {
            int across = 0;
            int down = 0;
            const std::size_t at = run.err.find("the window holds ");
            ASSERT_NE(at, std::string::npos) << run.err;
            ASSERT_EQ(std::sscanf(run.err.c_str() + at, "the window holds %d x %d", &across, &down),
                      2);
            EXPECT_GE(across, 192);
            EXPECT_LE(across, 194);
            EXPECT_GE(down, 128);
            EXPECT_LE(down, 130);
            EXPECT_GT(map.width, across);
            EXPECT_EQ(rock.width, map.width);
            continue;
        }
        EXPECT_EQ(map.width, c.width);
        EXPECT_EQ(map.height, c.height);
        EXPECT_EQ(rock.width, c.imageWidth);
        EXPECT_EQ(rock.height, c.imageHeight);
    }
}

// A raster far finer than 4096 samples across its window: the map stops at
// 4095 x 2730.
TEST(FineImport, AFineRasterStopsAt4095Across) {
    TempDir dir;
    Raster small = tenMetreGrid([](int c, int r) { return 100.0 + c + 2 * r; });
    writeRaster(dir.path / "small.tif", "GTiff", small);
    writeVrt(dir.path / "dem.vrt", dir.path / "small.tif", 9000, 6000, "0, 1, 0, 6000, 0, -1", "");
    const ScenegenRun run = import(dir, {"--image-size", "16x16"}, "dem.vrt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("a map of 4095 x 2730 samples"), std::string::npos) << run.err;
    const FineMap map = readFineMap(dir.path / "scene" / "malli.png");
    EXPECT_EQ(map.width, 4095);
    EXPECT_EQ(map.height, 2730);
}

// One sample a cell: the lowest ground is sample 65535 (height 0), the
// highest 0 (height 32), and every sample between lies on the line.
TEST(FineImport, HeightsSpanTheWhole16BitRange) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff",
                tenMetreGrid([](int c, int) { return 100.0 + 5 * c; }));
    const ScenegenRun run = import(dir, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const FineMap map = readFineMap(dir.path / "scene" / "malli.png");
    ASSERT_EQ(map.width, 600);
    for (int r : {0, 199, 399})
        for (int c = 0; c < 600; ++c)
            ASSERT_EQ(map.at(c, r), static_cast<int>(std::floor(65535.0 * (599 - c) / 599 + 0.5)))
                << c << ", " << r;
    // 2995 m over 32 units; a unit on the ground is 599 cells of 10 m over 191.
    EXPECT_NE(run.err.find("heights 100.0 to 3095.0 m, 93.6 m a scene unit (exaggeration 0.335)"),
              std::string::npos)
        << run.err;
}

// --exaggeration 1: a unit of height is a unit of ground (31.4 m here);
// --sea-level: the sea at height 0, the land on the whole range above it,
// and the sea's texels painted at the images' own size.
TEST(FineImport, ExaggerationAndSeaAtTheImagesSize) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff",
                tenMetreGrid([](int c, int) { return c < 120 ? -5.0 : 5.0 * (c - 120); }));
    const ScenegenRun tall = import(dir, {"--exaggeration", "1"});
    ASSERT_EQ(tall.status, 0) << tall.err;
    const double unit = 10.0 * 599 / 191;
    const FineMap map = readFineMap(dir.path / "scene" / "malli.png");
    for (int c : {0, 300, 599}) {
        const double height = (c < 120 ? -5.0 : 5.0 * (c - 120)) + 5;
        EXPECT_NEAR((65535 - map.at(c, 10)) / 2048.0, std::min(height / unit, Units), 1e-3) << c;
    }

    const ScenegenRun sea = import(dir, {"--sea-level", "0", "--image-size", "300x200"});
    ASSERT_EQ(sea.status, 0) << sea.err;
    const FineMap coast = readFineMap(dir.path / "scene" / "malli.png");
    for (int c = 0; c <= 120; ++c) ASSERT_EQ(coast.at(c, 100), 65535) << c;  // 0 m is sea level
    EXPECT_EQ(coast.at(599, 100), 0);
    EXPECT_NEAR(coast.at(121, 100), 65535.0 * (1 - 5.0 / (5.0 * 479)), 1);
    // Texel u lies over sample ((2u + 1) 599 + 299) / 598: 119 for u = 59, 121 for 60.
    const Rgb rock = readRgb(dir.path / "scene" / "img" / "rock.png");
    ASSERT_EQ(rock.width, 300);
    for (int v : {0, 100, 199})
        for (int u = 0; u < 300; ++u) {
            const std::uint8_t* p = rock.at(u, v);
            ASSERT_EQ(p[0] == 34 && p[1] == 74 && p[2] == 116, u <= 59) << u << ", " << v;
        }
}

struct ViewCase {
    std::vector<std::string> args;
    const char* what;
};

// The eye where its latitude and longitude lie on the map, at its height
// above the blurred ground, and looking where it is asked to.
TEST(PlaceView, TheEyeLandsWhereItsPlaceLiesOnTheMap) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", northwardRamp());
    const std::vector<std::string> window = {"--center", "45.5",       "7.75",    "--width-km",
                                             "60",       "--map-size", "384x256", "--range",
                                             "0",        "3200"};
    auto viewFor = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = window;
        args.insert(args.end(), extra.begin(), extra.end());
        const ScenegenRun run = import(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0 ? readView(dir.path / "scene" / "view.txt") : View{};
    };
    // Units of a height: h / 3200 of the whole range.
    auto units = [](double metres) { return metres / 3200 * Units; };

    // The map also holds the ground around the window that the view shows:
    // a point's share of the window is its share of the window's place in
    // the scene, x from left to right and z from the back to the front.
    auto share = [](const View& view, double x, double z) {
        const std::vector<double>& w = view.at("window");
        return std::array<double, 2>{(x - w[0]) / (w[1] - w[0]), (z - w[2]) / (w[3] - w[2])};
    };
    // The window's centre lies halfway across and down it; the ramp's blur
    // keeps its height, 1500 m.
    View centre = viewFor({"--eye", "45.5", "7.75", "--eye-height", "50"});
    ASSERT_EQ(centre.at("eye").size(), 3u);
    ASSERT_EQ(centre.at("window").size(), 4u);
    EXPECT_NEAR(share(centre, centre.at("eye")[0], centre.at("eye")[2])[0], 0.5, 1e-5);
    EXPECT_NEAR(share(centre, centre.at("eye")[0], centre.at("eye")[2])[1], 0.5, 1e-5);
    EXPECT_NEAR(centre.at("eye")[1], units(1550), 0.01);
    EXPECT_EQ(centre.at("fov"), std::vector<double>{72});
    // With facing N the default look is towards the far edge, -z, level.
    expectDirection(lookDirection(centre), {0, 0, -1}, 1e-6);
    EXPECT_EQ(centre.count("sun"), 0u);

    // 0.1 degrees north lies 11.1 km towards the back: the window is 40 km
    // deep.
    View north = viewFor({"--eye", "45.6", "7.75", "--eye-altitude", "2000", "--fov", "35"});
    const double metres = 0.1 * metresPerDegreeNorth(45.55);
    const std::array<double, 2> northShare = share(north, north.at("eye")[0], north.at("eye")[2]);
    EXPECT_NEAR(northShare[0], 0.5, 1e-5);
    EXPECT_NEAR(northShare[1], 0.5 - metres / 40000, 5e-5);
    EXPECT_NEAR(north.at("eye")[1], units(2000), 1e-6);
    EXPECT_EQ(north.at("fov"), std::vector<double>{35});

    // --look-at: the ground at that place.
    View at = viewFor({"--eye", "45.5", "7.75", "--look-at", "45.6", "7.75"});
    const std::array<double, 2> atShare = share(at, at.at("look_at")[0], at.at("look_at")[2]);
    EXPECT_NEAR(atShare[0], northShare[0], 1e-6);
    EXPECT_NEAR(atShare[1], northShare[1], 1e-6);
    EXPECT_NEAR(at.at("look_at")[1], units(1600), 0.01);

    // Azimuths from true north, as the facing turns the map.
    const std::pair<std::vector<std::string>, std::array<double, 3>> looks[] = {
        {{"--look-toward", "0"}, {0, 0, -1}},
        {{"--look-toward", "90"}, {1, 0, 0}},
        {{"--look-toward", "180", "--look-pitch", "-30"}, {0, -0.5, std::sqrt(0.75)}},
        {{"--look-toward", "270", "--look-pitch", "20"},
         {-std::cos(20 * Pi / 180), std::sin(20 * Pi / 180), 0}},
        {{"--look-toward", "90", "--facing", "E"}, {0, 0, -1}},
        {{"--look-toward", "0", "--facing", "S"}, {0, 0, 1}},
        {{"--facing", "W"}, {0, 0, -1}},
    };
    for (const auto& [extra, direction] : looks) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::vector<std::string> args = {"--eye", "45.5", "7.75"};
        args.insert(args.end(), extra.begin(), extra.end());
        expectDirection(lookDirection(viewFor(args)), direction, 1e-6);
    }
}

// The sun by azimuth and elevation (the elevation an angle in scene axes),
// or where it stands at a moment, as a direction towards it.
TEST(PlaceView, TheSunIsADirectionTowardsIt) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", northwardRamp());
    // (A map of 192 x 128 samples keeps its cells square in the scene.)
    const std::vector<std::string> window = {"--center",   "45.5",       "7.75",
                                             "--width-km", "60",         "--exaggeration",
                                             "20",         "--map-size", "192x128"};
    const double c30 = std::sqrt(0.75);
    const double r2 = std::sqrt(0.5);
    struct Sun {
        std::vector<std::string> extra;
        std::array<double, 3> direction;
        bool eye;
    };
    const Sun suns[] = {
        {{"--sun", "90", "30"}, {c30, 0.5, 0}, false},
        {{"--sun", "180", "45"}, {0, r2, r2}, false},
        {{"--sun", "180", "45", "--facing", "S"}, {0, r2, -r2}, false},
        {{"--sun", "-90", "90"}, {0, 1, 0}, false},
        {{"--sun", "315", "30", "--eye", "45.5", "7.75"}, {-c30 * r2, 0.5, -c30 * r2}, true},
    };
    for (const auto& [extra, direction, eye] : suns) {
        SCOPED_TRACE(extra[1] + " " + extra[2]);
        std::vector<std::string> args = window;
        args.insert(args.end(), extra.begin(), extra.end());
        const ScenegenRun run = import(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const View view = readView(dir.path / "scene" / "view.txt");
        ASSERT_EQ(view.at("sun").size(), 3u);
        expectDirection({view.at("sun")[0], view.at("sun")[1], view.at("sun")[2]}, direction, 2e-6);
        // Without an eye on the ground the view frames the window.
        EXPECT_EQ(view.count("eye"), 1u);
        EXPECT_EQ(view.at("fov"), std::vector<double>{eye ? 72.0 : 60.0});
    }

    // An evening sun over the window's centre: 17:30 UTC is 18:00 there by
    // the sun, a quarter turn past noon, where on the solstice (declination
    // 23.44) it stands asin(sin 45.5 sin 23.44) = 16.5 degrees up and
    // acos((sin 23.44 - sin 16.5 sin 45.5) / (cos 16.5 cos 45.5)) = 73 degrees
    // west of north.
    const char* moment = "2024-06-21T19:30+02:00";
    std::vector<std::string> args = window;
    args.insert(args.end(), {"--sun-time", moment});
    const ScenegenRun run = import(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const SunPosition sun = sunPosition(*julianDayOf(moment), 45.5, 7.75);
    EXPECT_NEAR(sun.azimuth, 287, 1);
    EXPECT_NEAR(sun.elevation, 16.5, 1);
    const double a = sun.azimuth * Pi / 180;
    const double e = sun.elevation * Pi / 180;
    const View view = readView(dir.path / "scene" / "view.txt");
    expectDirection({view.at("sun")[0], view.at("sun")[1], view.at("sun")[2]},
                    {std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)}, 2e-6);
    EXPECT_NE(run.err.find("the sun at 2024-06-21T19:30+02:00 at azimuth"), std::string::npos)
        << run.err;
}

// A view that cannot be: one line, exit 1, and the folder as it was.
TEST(PlaceView, ImpossibleViewsEndInOneLineAndLeaveTheFolder) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", northwardRamp());
    writeRaster(dir.path / "picture.png", "PNG", slopedPicture());
    ASSERT_EQ(runScenegen(dir.path, {"--out", "scene", "--seed", "3"}).status, 0);
    const auto before = snapshot(dir.path / "scene");
    const std::vector<std::string> window = {"--center", "45.5",    "7.75", "--width-km",
                                             "60",       "--range", "0",    "3200"};
    const ViewCase cases[] = {
        {{"--eye", "45.5", "7.75", "--eye-altitude", "1000"},
         "dem.tif: the eye at 45.5000 N 7.7500 E (1000 m above sea level) is not above the "
         "ground there, which the map puts at 1500 m"},
        {{"--eye", "45.5", "7.75", "--eye-height", "-5"}, "is not above the ground there"},
        // South of the data, so beyond the ground the map can take in.
        {{"--eye", "44.5", "7.75"},
         "dem.tif: --eye 44.5000 N 7.7500 E lies outside the map (x 95.5, z "},
        {{"--eye", "44.5", "7.75"}, "; the map spans x 0 to 191 and z 0 to 127)"},
        {{"--eye", "45.5", "7.75", "--look-at", "45.5", "9.0"},
         "dem.tif: --look-at 45.5000 N 9.0000 E lies outside the map"},
        {{"--eye", "45.5", "7.75", "--look-toward", "0", "--look-pitch", "60"},
         "dem.tif: the view from 45.5000 N 7.7500 E, looking towards 0.0 degrees, 60.0 degrees "
         "up, sees none of the map"},
        {{"--eye", "45.5", "7.75", "--look-at", "45.5", "7.75"},
         "would look straight down at 45.5000 N 7.7500 E"},
        {{"--sun-time", "2024-06-21T00:30+02:00"},
         "dem.tif: the sun stands 19.7 degrees below the horizon at 45.5000 N 7.7500 E at "
         "2024-06-21T00:30+02:00"},
    };
    for (const ViewCase& c : cases) {
        std::vector<std::string> args = window;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScenegenRun run = import(dir, args);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err;
        EXPECT_EQ(snapshot(dir.path / "scene"), before) << c.what;
    }
    const ScenegenRun picture = import(dir, {"--eye", "1", "1"}, "picture.png");
    EXPECT_EQ(picture.status, 1);
    EXPECT_NE(picture.err.find("picture.png: it has no coordinate system, so the view's"),
              std::string::npos)
        << picture.err;
    EXPECT_EQ(snapshot(dir.path / "scene"), before);
}

TEST(PlaceView, BadViewOptionsExitTwo) {
    TempDir dir;
    const ViewCase cases[] = {
        {{"--eye", "45", "7"}, "--eye requires --heights"},
        {{"--sun", "90", "30"}, "--sun requires --heights"},
        {{"--heights", "dem.tif", "--eye-height", "3"}, "--eye-height requires --eye"},
        {{"--heights", "dem.tif", "--eye", "45"}, "--eye takes 2 values (LAT LON), not 1"},
        {{"--heights", "dem.tif", "--eye", "91", "7"}, "--eye: the latitude must lie from -90"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--eye-height", "3", "--eye-altitude", "9"},
         "excludes"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--look-at", "45", "8", "--look-toward", "9"},
         "excludes"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--look-pitch", "9"},
         "--look-pitch requires --look-toward"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--look-toward", "0", "--look-pitch", "90"},
         "--look-pitch: the pitch must lie between -90 and 90 degrees"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--fov", "0.5"},
         "--fov: the field of view must lie from 1 to 179 degrees"},
        {{"--heights", "dem.tif", "--eye", "45", "7", "--fov", "180"}, "--fov: the field of view"},
        {{"--heights", "dem.tif", "--sun", "90", "0"},
         "--sun: the elevation must lie above 0 and at most 90 degrees"},
        {{"--heights", "dem.tif", "--sun", "90", "91"}, "--sun: the elevation must lie"},
        {{"--heights", "dem.tif", "--sun-time", "2024-06-21T19:30"},
         "--sun-time takes a moment as YYYY-MM-DDTHH:MM+HH:MM (or -HH:MM, or Z), not "
         "2024-06-21T19:30"},
        {{"--heights", "dem.tif", "--sun", "1", "2", "--sun-time", "2024-06-21T19:30Z"},
         "excludes"},
    };
    for (const ViewCase& c : cases) {
        std::vector<std::string> args = {"--out", "scene"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScenegenRun run = runScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

}  // namespace
