// The frame of an imported place: the window in view with its four corners
// and its centre in the middle, the map taking in real ground around it, a
// preview that frames it anywhere on the Earth, and the edges that hold
// (poles, windows mostly outside the data, other bodies, units, creases).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gdal.h>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr double Pi = 3.14159265358979323846;

// A fine map's heights in scene units, row 0 the back.
struct Heights {
    int width = 0;
    int height = 0;
    std::vector<double> units;
    double at(int c, int r) const {
        return units[static_cast<std::size_t>(width) * std::clamp(r, 0, height - 1) +
                     std::clamp(c, 0, width - 1)];
    }
    // Between samples, at scene x (0 to 191) and z (0 to 127), the ground
    // continuing its edges.
    double ground(double x, double z) const {
        const double sx = std::clamp(x * (width - 1) / 191, 0.0, width - 1.0);
        const double sz = std::clamp(z * (height - 1) / 127, 0.0, height - 1.0);
        const int c = std::min(static_cast<int>(sx), width - 2);
        const int r = std::min(static_cast<int>(sz), height - 2);
        const double u = sx - c;
        const double v = sz - r;
        return (at(c, r) * (1 - u) + at(c + 1, r) * u) * (1 - v) +
               (at(c, r + 1) * (1 - u) + at(c + 1, r + 1) * u) * v;
    }
};

Heights readHeights(const fs::path& path) {
    GDALAllRegister();
    Heights h;
    GDALDatasetH ds = GDALOpen(path.string().c_str(), GA_ReadOnly);
    if (!ds) {
        ADD_FAILURE() << "cannot open " << path;
        return h;
    }
    h.width = GDALGetRasterXSize(ds);
    h.height = GDALGetRasterYSize(ds);
    std::vector<double> raw(static_cast<std::size_t>(h.width) * h.height);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, h.width, h.height, raw.data(),
                           h.width, h.height, GDT_Float64, 0, 0),
              CE_None);
    GDALClose(ds);
    for (const double v : raw) h.units.push_back((65535 - v) / 2048);
    return h;
}

// view.txt's numbers by key, and the window's place: left, right, back, front.
std::map<std::string, std::vector<double>> readView(const fs::path& path) {
    const Bytes bytes = readFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, std::vector<double>> view;
    for (std::string line; std::getline(in, line);) {
        double w[4];
        if (std::sscanf(line.c_str(), "# the window: x %lf to %lf, z %lf to %lf", &w[0], &w[1],
                        &w[2], &w[3]) == 4)
            view["window"] = {w[0], w[1], w[2], w[3]};
        const std::size_t eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        std::istringstream values(line.substr(eq + 3));
        for (double d; values >> d;) view[line.substr(0, eq)].push_back(d);
    }
    return view;
}

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 unit(V3 a) { return (1 / std::sqrt(dot(a, a))) * a; }
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The renderer's pinhole for a view file, 600 x 400.
struct Camera {
    V3 eye, forward, right, up;
    double halfWidth = 0, halfHeight = 0;
    explicit Camera(const std::map<std::string, std::vector<double>>& view) {
        const std::vector<double>& e = view.at("eye");
        const std::vector<double>& a = view.at("look_at");
        eye = {e[0], e[1], e[2]};
        forward = unit(V3{a[0], a[1], a[2]} - eye);
        right = unit(cross(forward, {0, 1, 0}));
        up = cross(right, forward);
        halfWidth = std::tan(view.at("fov")[0] / 2 * Pi / 180);
        halfHeight = halfWidth / 1.5;
    }
    std::array<double, 2> project(V3 p) const {
        const V3 d = p - eye;
        const double depth = dot(d, forward);
        return {dot(d, right) / (depth * halfWidth), dot(d, up) / (depth * halfHeight)};
    }
    V3 ray(double u, double v) const {
        return unit(forward + (u * halfWidth) * right + (v * halfHeight) * up);
    }
};

// Where a ray first meets the map's ground; y below 0 when it meets none.
V3 firstHit(const Heights& h, V3 from, V3 d) {
    for (double t = 0; t < 4000; t += 0.05) {
        const V3 p = from + t * d;
        if (p.y <= h.ground(p.x, p.z)) return p;
        if (p.y < 0) break;
    }
    return {0, -1, 0};
}

// 44 to 47 N and 6 to 10 E in samples of 0.01 degrees: hills and valleys.
Raster hills() {
    Raster raster;
    raster.width = 400;
    raster.height = 300;
    raster.transform = {{6, 0.01, 0, 47, 0, -0.01}};
    raster.epsg = 4326;
    raster.value = [](int c, int r) {
        const double lon = 6 + 0.01 * (c + 0.5);
        const double lat = 47 - 0.01 * (r + 0.5);
        return 1200 + 500 * std::sin(lon * 5) * std::cos(lat * 4) + 200 * std::sin(lat * 9);
    };
    return raster;
}

ScenegenRun import(const TempDir& dir, const std::string& file,
                   const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--out", "scene", "--heights", file};
    args.insert(args.end(), extra.begin(), extra.end());
    return runScenegen(dir.path, args);
}

// The view frames the window: its four corners in the picture, the centre
// ray meeting the ground at its centre, and every ray of the picture's
// border on the map, whose data goes on around the window.
TEST(ElevationFrame, TheViewShowsTheWindowWithItsCornersAndCentre) {
    TempDir dir;
    writeRaster(dir.path / "hills.tif", "GTiff", hills());
    const std::vector<std::vector<std::string>> windows = {
        {"--center", "45.5", "8", "--width-km", "60"},
        {"--center", "45.5", "8", "--width-km", "60", "--facing", "NE"},
        {"--center", "45.5", "8", "--width-km", "40", "--facing", "200"},
        {"--bounds", "7.5", "45", "8.5", "45.6"},
        {},
    };
    for (const std::vector<std::string>& window : windows) {
        SCOPED_TRACE(window.empty() ? "the default window" : window[0] + " " + window[1]);
        std::vector<std::string> args = window;
        args.insert(args.end(), {"--map-size", "384x256"});
        const ScenegenRun run = import(dir, "hills.tif", args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("the picture's lower edge reaches "), std::string::npos) << run.err;
        const auto view = readView(dir.path / "scene" / "view.txt");
        const Heights h = readHeights(dir.path / "scene" / "malli.png");
        ASSERT_EQ(view.at("window").size(), 4u);
        const std::vector<double>& w = view.at("window");
        const Camera camera(view);
        // The corners on the ground (its blur moves them a little).
        for (const double x : {w[0], w[1]})
            for (const double z : {w[2], w[3]}) {
                const std::array<double, 2> uv = camera.project({x, h.ground(x, z), z});
                EXPECT_LE(std::fabs(uv[0]), 0.97) << x << ", " << z;
                EXPECT_LE(std::fabs(uv[1]), 0.97) << x << ", " << z;
            }
        // The middle of the picture is the window's centre.
        const std::vector<double>& at = view.at("look_at");
        EXPECT_NEAR(at[0], (w[0] + w[1]) / 2, 1e-5);
        EXPECT_NEAR(at[2], (w[2] + w[3]) / 2, 1e-5);
        const V3 hit = firstHit(h, camera.eye, camera.forward);
        EXPECT_LT(std::hypot(hit.x - at[0], hit.z - at[2]), 0.05 * (w[1] - w[0]));
        // The picture's border on real ground.
        for (int i = 0; i <= 8; ++i) {
            const double t = -1 + i / 4.0;
            for (const auto& [u, v] : {std::pair{t, -1.0}, {t, 1.0}, {-1.0, t}, {1.0, t}}) {
                const V3 p = firstHit(h, camera.eye, camera.ray(u, v));
                ASSERT_GE(p.y, 0) << u << ", " << v;
                EXPECT_GE(p.x, -2.0) << u << ", " << v;
                EXPECT_LE(p.x, 193.0) << u << ", " << v;
                EXPECT_GE(p.z, -2.0) << u << ", " << v;
                EXPECT_LE(p.z, 129.0) << u << ", " << v;
            }
        }
    }
}

// A plane whose heights are known everywhere, so that the ground the map
// takes in around the window can be checked: it is the plane's, not made up.
TEST(ElevationFrame, TheGroundAroundTheWindowIsRealGround) {
    Raster plane;
    plane.width = 600;
    plane.height = 400;
    plane.transform = {{0, 50, 0, 20000, 0, -50}};
    plane.value = [](int c, int r) { return 100 + 0.5 * c + 1.5 * (400 - r); };
    TempDir dir;
    writeRaster(dir.path / "plane.tif", "GTiff", plane);
    // The window: x 10 to 16 km, y 8 to 12 km.
    const ScenegenRun run = import(
        dir, "plane.tif", {"--bounds", "10000", "8000", "16000", "12000", "--map-size", "300x200"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the map takes in the ground around it"), std::string::npos) << run.err;
    double low = 0;
    double high = 0;
    const std::size_t said = run.err.find("; heights ");
    ASSERT_NE(said, std::string::npos);
    ASSERT_EQ(std::sscanf(run.err.c_str() + said, "; heights %lf to %lf", &low, &high), 2);
    const auto view = readView(dir.path / "scene" / "view.txt");
    const std::vector<double>& w = view.at("window");
    const Heights h = readHeights(dir.path / "scene" / "malli.png");
    // Scene x and z to the raster's metres, through the window's place.
    auto metres = [&](int c, int r) {
        const double x = 191.0 * c / (h.width - 1);
        const double z = 127.0 * r / (h.height - 1);
        return std::array<double, 2>{10000 + 6000 * (x - w[0]) / (w[1] - w[0]),
                                     12000 - 4000 * (z - w[2]) / (w[3] - w[2])};
    };
    int outside = 0;
    for (int r = 2; r < h.height - 2; r += 7)
        for (int c = 2; c < h.width - 2; c += 7) {
            const auto [x, y] = metres(c, r);
            if (x < 0 || x > 30000 || y < 0 || y > 20000) continue;
            const double expected =
                100 + 0.5 * (x / 50 - 0.5) + 1.5 * (400 - (20000 - y) / 50 + 0.5);
            const double got = low + h.at(c, r) / (65535.0 / 2048) * (high - low);
            EXPECT_NEAR(got, expected, 0.01 * (high - low)) << c << ", " << r;
            outside += x < 10000 || x > 16000 || y < 8000 || y > 12000;
        }
    EXPECT_GT(outside, 100);
}

// A global raster of 0 to 360 degrees: sea, and a round island of land
// about a point.
Raster globe(double lat, double lon) {
    Raster raster;
    raster.width = 720;
    raster.height = 360;
    raster.transform = {{0, 0.5, 0, 90, 0, -0.5}};
    raster.epsg = 4326;
    raster.value = [lat, lon](int c, int r) {
        const double la = (90 - 0.5 * (r + 0.5)) * Pi / 180;
        const double lo = (0.5 * (c + 0.5)) * Pi / 180;
        const double p = lat * Pi / 180;
        const double q = lon * Pi / 180;
        const double angle = std::acos(std::clamp(
            std::sin(la) * std::sin(p) + std::cos(la) * std::cos(p) * std::cos(lo - q), -1.0, 1.0));
        return angle < 4 * Pi / 180 ? 800.0 - 100 * angle * 180 / Pi : -3000.0;
    };
    return raster;
}

bool isColour(const std::uint8_t* p, int r, int g, int b) {
    return p[0] == r && p[1] == g && p[2] == b;
}

// On the 0 degree meridian of a 0 to 360 raster and on the antimeridian the
// preview frames the window: the window about half its width in the
// middle, the arrow short in the middle, land tinted and sea blue.
TEST(ElevationFrame, ThePreviewFramesTheWindowAcrossAnyMeridian) {
    for (const double lon : {0.0, 180.0}) {
        SCOPED_TRACE(lon);
        TempDir dir;
        writeRaster(dir.path / "globe.tif", "GTiff", globe(40, lon));
        const double centre = lon > 179 ? -180.0 + 1e-9 : 0.0;
        const ScenegenRun run =
            import(dir, "globe.tif",
                   {"--center", "40", std::to_string(centre), "--width-km", "600", "--preview",
                    "preview.png", "--map-size", "192x128"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Rgb preview = readRgb(dir.path / "preview.png");
        ASSERT_EQ(preview.width, 1024);
        ASSERT_EQ(preview.height, 683);
        int left = preview.width, right = 0, arrowLeft = preview.width, arrowRight = 0;
        for (int y = 0; y < preview.height; ++y)
            for (int x = 0; x < preview.width; ++x) {
                if (isColour(preview.at(x, y), 255, 48, 32)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
                if (isColour(preview.at(x, y), 255, 224, 0)) {
                    arrowLeft = std::min(arrowLeft, x);
                    arrowRight = std::max(arrowRight, x);
                }
            }
        EXPECT_NEAR((left + right) / 2.0, 512, 8);
        EXPECT_NEAR(right - left, 512, 8);
        EXPECT_GT(arrowLeft, 440);
        EXPECT_LT(arrowRight, 584);
        // The island under the window's centre, the sea at the preview's corner.
        const std::uint8_t* land = preview.at(500, 360);
        const std::uint8_t* sea = preview.at(8, 8);
        EXPECT_GT(land[1], land[2]) << int(land[0]) << " " << int(land[1]) << " " << int(land[2]);
        EXPECT_GT(sea[2], sea[0]);
        EXPECT_GT(sea[2], sea[1]);
    }
}

TEST(ElevationFrame, ThePreviewIsAPngOrAJpeg) {
    TempDir dir;
    writeRaster(dir.path / "globe.tif", "GTiff", globe(40, 10));
    const std::vector<std::string> window = {"--center", "40",         "10",     "--width-km",
                                             "600",      "--map-size", "192x128"};
    std::vector<std::string> args = window;
    args.insert(args.end(), {"--preview", "look.JPG"});
    const ScenegenRun jpeg = import(dir, "globe.tif", args);
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    const Bytes bytes = readFile(dir.path / "look.JPG");
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // Another ending is refused before anything is read, and a folder that
    // is not there is named as the user named it.
    args = window;
    args.insert(args.end(), {"--preview", "look.tif"});
    const ScenegenRun tif = import(dir, "globe.tif", args);
    EXPECT_EQ(tif.status, 2);
    EXPECT_NE(tif.err.find("--preview: the preview is a PNG or a JPEG picture"), std::string::npos)
        << tif.err;
    args = window;
    args.insert(args.end(), {"--preview", "missing/look.png"});
    const ScenegenRun missing = import(dir, "globe.tif", args);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing/look.png"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("scenegen-new"), std::string::npos) << missing.err;
}

// A window on a pole is framed in its own frame; the extent reported holds
// the pole.
TEST(ElevationFrame, AWindowOnAPoleIsFramed) {
    TempDir dir;
    writeRaster(dir.path / "globe.tif", "GTiff", globe(87, 30));
    for (const char* lat : {"90", "-90", "89.9"}) {
        SCOPED_TRACE(lat);
        const ScenegenRun run = import(
            dir, "globe.tif", {"--center", lat, "0", "--width-km", "800", "--map-size", "192x128"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(lat[0] == '-' ? "y -90.0000 to " : " to 90.0000 in EPSG:4326"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("no cell filled"), std::string::npos) << run.err;
    }
}

// More than half of the window outside the data is refused with its share;
// --allow-outside renders it, the outside flat at the lowest height.
TEST(ElevationFrame, AWindowMostlyOutsideIsRefusedUnlessAllowed) {
    TempDir dir;
    writeRaster(dir.path / "hills.tif", "GTiff", hills());
    const std::vector<std::string> window = {"--center", "44.1",       "6.1",    "--width-km",
                                             "60",       "--map-size", "192x128"};
    const ScenegenRun refused = import(dir, "hills.tif", window);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("% of the window lies outside the raster"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--allow-outside"), std::string::npos) << refused.err;
    double share = 0;
    ASSERT_EQ(std::sscanf(refused.err.c_str() + refused.err.find(": ", 10) + 2, "%lf", &share), 1)
        << refused.err;
    EXPECT_GT(share, 50);
    EXPECT_LT(share, 80);

    std::vector<std::string> args = window;
    args.push_back("--allow-outside");
    const ScenegenRun allowed = import(dir, "hills.tif", args);
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    const Heights h = readHeights(dir.path / "scene" / "malli.png");
    const long long flat = std::count(h.units.begin(), h.units.end(), 0.0);
    EXPECT_GT(static_cast<double>(flat) / static_cast<double>(h.units.size()), 0.5);
}

// Heights on Mars keep their range, with no snow and no sea hint, rock and
// sand; on the Moon too.
TEST(ElevationFrame, HeightsOfAnotherBodyAreKeptWhole) {
    const std::pair<const char*, const char*> bodies[] = {
        {"+proj=longlat +a=3396190 +b=3376200 +no_defs", "3396.19 km radius"},
        {"+proj=longlat +a=1737400 +b=1737400 +no_defs", "1737.4 km radius"},
    };
    for (const auto& [srs, radius] : bodies) {
        SCOPED_TRACE(radius);
        Raster raster;
        raster.width = 240;
        raster.height = 160;
        raster.transform = {{-10, 0.05, 0, 4, 0, -0.05}};
        raster.srs = srs;
        raster.value = [](int c, int) { return c < 120 ? -8000.0 : 21000.0; };
        TempDir dir;
        writeRaster(dir.path / "body.tif", "GTiff", raster);
        const ScenegenRun run = import(dir, "body.tif", {"--map-size", "192x128"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("heights -8000.0 to 21000.0 m"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(radius), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("look arid"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("no snow (no snow line off the Earth)"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("hint"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("snow above"), std::string::npos) << run.err;
    }
}

// A band's unit: centimetres, millimetres, kilometres and US survey feet
// are made metres.
TEST(ElevationFrame, BandUnitsBecomeMetres) {
    const std::pair<const char*, const char*> units[] = {
        {"cm", "heights 1.0 to 2.0 m"},
        {"millimetre", "heights 0.1 to 0.2 m"},
        {"km", "heights 100000.0"},
        {"US survey foot", "heights 30.5 to 61.0 m"},
    };
    for (const auto& [unit, says] : units) {
        SCOPED_TRACE(unit);
        Raster raster = metreGrid([](int c, int) { return c < 96 ? 100.0 : 200.0; });
        raster.unit = unit;
        TempDir dir;
        writeRaster(dir.path / "dem.tif", "GTiff", raster);
        const ScenegenRun run =
            runClassicScenegen(dir.path, {"--out", "scene", "--heights", "dem.tif"});
        if (std::string(unit) == "km") {
            // 100 to 200 km lie beyond any height of the Earth.
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("after the band's scale 1000 "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("beyond -11000 to 9000 m"), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    }
}

// The map's curvature (second differences) along one way, averaged over the
// cells at each phase of the samples' spacing (period cells a sample):
// the largest of these means against the smallest.
double curvatureByPhase(const Heights& h, bool across, int period) {
    std::vector<double> sum(static_cast<std::size_t>(period), 0);
    std::vector<int> count(static_cast<std::size_t>(period), 0);
    for (int r = 3; r < h.height - 3; ++r)
        for (int c = 3; c < h.width - 3; ++c) {
            const double bend = across
                                    ? std::fabs(h.at(c - 1, r) - 2 * h.at(c, r) + h.at(c + 1, r))
                                    : std::fabs(h.at(c, r - 1) - 2 * h.at(c, r) + h.at(c, r + 1));
            const std::size_t phase = static_cast<std::size_t>((across ? c : r) % period);
            sum[phase] += bend;
            count[phase] += 1;
        }
    double most = 0;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sum.size(); ++i) {
        most = std::max(most, sum[i] / count[i]);
        least = std::min(least, sum[i] / count[i]);
    }
    return most / least;
}

// Where a cell is smaller than a sample (here 2 cells across a sample and 3
// down), the slopes run on smoothly from sample to sample: the map's
// curvature does not gather on the samples' lines, as it does between the
// facets of a linear interpolation, neither over the data nor where the
// ground beyond a stair-like edge of nodata is filled in.
TEST(ElevationFrame, AFinerMapHasNoCreasesAtTheSamples) {
    struct Case {
        const char* what;
        bool stair;
    };
    for (const Case& c : {Case{"smooth ground", false}, Case{"ground beyond nodata", true}}) {
        Raster coarse;
        coarse.width = 48;
        coarse.height = 32;
        coarse.transform = {{0, 600, 0, 19200, 0, -600}};
        coarse.noData = -9999;
        coarse.value = [stair = c.stair](int col, int row) {
            if (stair && 3 * col + 2 * row > 110) return -9999.0;
            return 500 + 300 * std::sin(600 * col / 3000.0) * std::cos(600 * row / 2500.0);
        };
        TempDir dir;
        writeRaster(dir.path / "coarse.tif", "GTiff", coarse);
        const ScenegenRun run = import(
            dir, "coarse.tif", {"--bounds", "0", "0", "28800", "19200", "--map-size", "96x96"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Heights h = readHeights(dir.path / "scene" / "malli.png");
        if (!c.stair) {
            EXPECT_LT(curvatureByPhase(h, true, 2), 1.5) << c.what;
            EXPECT_LT(curvatureByPhase(h, false, 3), 1.5) << c.what;
            continue;
        }
        // Filled in, the ground well beyond the edge bends hardly more than
        // the data does: the filling's rows and columns leave no streaks
        // there (filled among the map's cells they bent it 2.3 and 3.7 times
        // as much).
        for (const bool across : {true, false}) {
            double data = 0;
            double filled = 0;
            for (int r = 3; r < h.height - 8; ++r)
                for (int col = 3; col < h.width - 8; ++col) {
                    const double bend =
                        across ? std::fabs(h.at(col - 1, r) - 2 * h.at(col, r) + h.at(col + 1, r))
                               : std::fabs(h.at(col, r - 1) - 2 * h.at(col, r) + h.at(col, r + 1));
                    const double samplesIn = 3 * col / 2.0 + 2 * r / 3.0;
                    if (samplesIn < 95) data = std::max(data, bend);
                    if (samplesIn > 125) filled = std::max(filled, bend);
                }
            EXPECT_LT(filled, 1.5 * data) << c.what << (across ? " across" : " down");
        }
    }
}

// --facing takes the compass points between the four; an option of one
// value given twice is refused by name; a range whose span is not finite too.
TEST(ElevationFrame, CommandLineEdges) {
    TempDir dir;
    Raster east = metreGrid([](int c, int) { return 100.0 + c; });
    writeRaster(dir.path / "dem.tif", "GTiff", east);
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--width-km", "3", "--width-km", "4"}, "--width-km is given twice"},
        {{"--center", "1", "2", "--center", "3", "4"}, "--center is given twice"},
        {{"--facing", "N", "--facing=E"}, "--facing is given twice"},
        {{"--range", "-1e308", "1e308"}, "--range: the span from LOW to HIGH must be a finite"},
        {{"--facing", "NNE"}, "--facing takes N, E, S, W or degrees"},
        {{"--fov", "40", "--map-size", "classic"}, "--fov: a classic scene is seen by the"},
        // (--bounds keeps to the four.)
        {{"--facing", "ne", "--bounds", "0", "0", "3", "2"}, "with --bounds the facing is N, E"},
    };
    for (const auto& [extra, says] : bad) {
        std::vector<std::string> args = {"--out", "scene", "--heights", "dem.tif"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ScenegenRun run = runScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << says;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    }
    // Facing north-east: the ground rising to the east rises to the back
    // right, as much to the back as to the right.
    const ScenegenRun run = runClassicScenegen(
        dir.path, {"--out", "scene", "--heights", "dem.tif", "--facing", "NE", "--width-km", "6"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("facing NE"), std::string::npos) << run.err;
    const std::vector<int> map = readHeightMap(dir.path / "scene" / "malli.bmp");
    auto byte = [&](int x, int z) { return map[static_cast<std::size_t>(192 * z + x)]; };
    EXPECT_LT(byte(150, 10), byte(96, 64));  // dark is high
    EXPECT_GT(byte(42, 117), byte(96, 64));
    EXPECT_NEAR(byte(150, 64), byte(96, 10), 2);
}

}  // namespace
