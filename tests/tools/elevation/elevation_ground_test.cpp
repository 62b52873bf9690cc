// The window on the ground: square cells at any latitude and in any
// coordinate system, a place picked by latitude and longitude, tiles that
// join, and the facing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

// Radians come from degrees by this factor. The radius below is that of a sphere, so distances
// here ignore the flattening of the ellipsoid.
constexpr double Pi = 3.14159265358979323846;
constexpr double EarthRadius = 6371000;

// Great-circle distance in metres.
double distance(double lat1, double lon1, double lat2, double lon2) {
    // The haversine formula, which stays accurate for small separations. Arguments are degrees,
    // latitude first, and the result has the unit of EarthRadius.
    const double p1 = lat1 * Pi / 180;
    const double p2 = lat2 * Pi / 180;
    const double dp = p2 - p1;
    const double dl = (lon2 - lon1) * Pi / 180;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * EarthRadius * std::asin(std::sqrt(a));
}

// A ring wall 200 km round (2000 m high) about 60 N 10 E.
double crater(double lat, double lon) {
    const double d = distance(lat, lon, 60, 10);
    // A Gaussian across the wall: 2100 m on the crest at d = 200 km, about 836 m at 25 km to
    // either side (100 + 2000 / e), and practically 100 m at the centre, where the exponent is
    // -64.
    return 100 + 2000 * std::exp(-std::pow((d - 200000) / 25000, 2));
}

// Runs the tool inside dir with its output in "scene" and reads back the height map. Repeated
// calls with one dir share that output folder, which is why the map is returned as a copy in
// memory. A failed run gives an empty vector, so check for that before indexing.
std::vector<int> importMap(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--out", "scene"};
    all.insert(all.end(), args.begin(), args.end());
    const ScenegenRun run = runClassicScenegen(dir, all);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? readHeightMap(dir / "scene" / "malli.bmp") : std::vector<int>{};
}

// The map's byte at a point in cell units (bilinear), from its centre.
double mapAt(const std::vector<int>& map, double x, double z) {
    // Cell centres lie at half units, hence the shift by 0.5: x = 96 becomes 95.5 and blends
    // columns 95 and 96 equally. The upper clamps, just under 191 and 127, keep ix + 1 and iz + 1
    // inside the 192 by 128 map.
    x = std::clamp(x - 0.5, 0.0, 190.999);
    z = std::clamp(z - 0.5, 0.0, 126.999);
    const int ix = static_cast<int>(x);
    const int iz = static_cast<int>(z);
    const double fx = x - ix;
    const double fz = z - iz;
    auto m = [&](int cx, int cz) {
        return static_cast<double>(map[static_cast<std::size_t>(192 * cz + cx)]);
    };
    return (m(ix, iz) * (1 - fx) + m(ix + 1, iz) * fx) * (1 - fz) +
           (m(ix, iz + 1) * (1 - fx) + m(ix + 1, iz + 1) * fx) * fz;
}

// The distance from the map's centre, in cells, at which the ring wall is
// highest (the byte lowest), in sixteen directions.
std::vector<double> ringRadii(const std::vector<int>& map) {
    std::vector<double> radii;
    for (int k = 0; k < 16; ++k) {
        // Steps of 22.5 degrees. Angle 0 runs towards row 0, the top of the map, and a quarter
        // turn later the ray runs towards higher columns.
        const double a = k * Pi / 8;
        double best = 0;
        double lowest = 256;
        // Rays start and end at the map's centre (96, 64) plus r. Stopping short of 63 keeps them
        // within the 128 rows, and starting at 20 leaves out the flat middle. The step sets the
        // resolution of the result: an eighth of a cell.
        for (double r = 20; r < 63; r += 0.125) {
            const double b = mapAt(map, 96 + r * std::sin(a), 64 - r * std::cos(a));
            if (b < lowest) {
                lowest = b;
                best = r;
            }
        }
        radii.push_back(best);
    }
    return radii;
}

// 54 to 66 N and 8 W to 28 E in samples of 0.04 by 0.02 degrees: at 60 N a
// degree of longitude is half as long, but over this window its length
// changes by a tenth, which a squeeze by one latitude's cosine cannot follow.
Raster geographicCrater() {
    Raster raster;
    raster.width = 900;
    raster.height = 600;
    // GDAL's order: west edge, sample width, rotation, north edge, rotation, sample height. The
    // height is negative because row 0 is the northernmost.
    raster.transform = {{-8, 0.04, 0, 66, 0, -0.02}};
    raster.epsg = 4326;
    raster.value = [](int c, int r) {
        // The transform gives sample corners, so half a sample is added to evaluate the height at
        // the centre.
        return crater(66 - 0.02 * (r + 0.5), -8 + 0.04 * (c + 0.5));
    };
    return raster;
}

// Points of UTM zone 32 N, in metres, to longitude and latitude in place.
bool utmToDegrees(int count, double* x, double* y) {
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs, 4326);
    // Without this, EPSG:4326 takes its axes in the authority's order, latitude first. With it, x
    // comes out as longitude and y as latitude, which the callers rely on.
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(utm, wgs);
    // Overwrites the caller's coordinates, and reports failure if a point could not be
    // transformed.
    const bool done = OCTTransform(ct, count, x, y, nullptr);
    OCTDestroyCoordinateTransformation(ct);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs);
    return done;
}

// The same ring in UTM zone 32 N, samples of 3 km.
Raster utmCrater() {
    Raster raster;
    raster.width = 300;
    raster.height = 340;
    raster.transform = {{100000, 3000, 0, 7200000, 0, -3000}};
    raster.epsg = 32632;
    // The heights are worked out beforehand, so a failed transformation is reported here, and the
    // lambda below carries its own copy of them after this function returns.
    std::vector<double> values;
    for (int r = 0; r < raster.height; ++r)
        for (int c = 0; c < raster.width; ++c) {
            double x = 100000 + 3000 * (c + 0.5);
            double y = 7200000 - 3000 * (r + 0.5);
            EXPECT_TRUE(utmToDegrees(1, &x, &y));
            // After the call y holds the latitude and x the longitude, so they are passed in
            // swapped order.
            values.push_back(crater(y, x));
        }
    raster.value = [values, w = raster.width](int c, int r) {
        return values[static_cast<std::size_t>(w * r + c)];
    };
    return raster;
}

// Latitude comes before longitude. A width of 720 km makes the map 480 km deep, so the ring's
// radius of about 53.3 cells fits within the 64 cells from the centre to the top edge.
const std::vector<std::string> AroundTheCrater = {"--center", "60", "10", "--width-km", "720"};

TEST(ElevationGround, ARingAtSixtyNorthComesOutRound) {
    TempDir dir;
    writeRaster(dir.path / "geographic.tif", "GTiff", geographicCrater());
    std::vector<std::string> args = {"--heights", "geographic.tif"};
    args.insert(args.end(), AroundTheCrater.begin(), AroundTheCrater.end());
    const std::vector<int> map = importMap(dir.path, args);
    ASSERT_FALSE(map.empty());
    // 200 km at 720 / 192 km a cell.
    for (const double r : ringRadii(map)) EXPECT_NEAR(r, 200.0 / 3.75, 1.0);
}

TEST(ElevationGround, TheSameRingInUtmGivesTheSameMap) {
    TempDir dir;
    writeRaster(dir.path / "geographic.tif", "GTiff", geographicCrater());
    writeRaster(dir.path / "utm.tif", "GTiff", utmCrater());
    std::vector<std::string> geographic = {"--heights", "geographic.tif"};
    std::vector<std::string> utm = {"--heights", "utm.tif"};
    // Goes through pointers so that the window is appended to both argument lists themselves, not
    // to copies.
    for (auto* args : {&geographic, &utm})
        args->insert(args->end(), AroundTheCrater.begin(), AroundTheCrater.end());
    const std::vector<int> a = importMap(dir.path, geographic);
    const std::vector<int> b = importMap(dir.path, utm);
    ASSERT_EQ(a.size(), b.size());
    double total = 0;
    int far = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        total += std::abs(a[i] - b[i]);
        // Counts cells that differ by more than 12. The two rasters sample the ring at different
        // places, about 2.2 km against 3 km apart, so the test bounds the mean difference and the
        // number of outliers instead of asking for equal maps.
        far += std::abs(a[i] - b[i]) > 12;
    }
    EXPECT_LT(total / a.size(), 1.5);
    EXPECT_LT(far, 50);
    const std::vector<double> ra = ringRadii(a);
    const std::vector<double> rb = ringRadii(b);
    for (std::size_t k = 0; k < ra.size(); ++k) EXPECT_NEAR(ra[k], rb[k], 0.5) << k;
}

// A peak at 46.5432 N 7.9876 E, off the raster's centre, lands in the
// middle of the map: between its four middle cells.
TEST(ElevationGround, APeakAtALatitudeAndLongitudeLandsInTheMiddle) {
    Raster raster;
    raster.width = 400;
    raster.height = 400;
    // Covers 7.7 to 8.1 E and 46.3 to 46.7 N. The peak is about 6.7 km east of the raster's
    // centre, beyond the 6 km window's reach if that were laid around the raster's centre instead.
    raster.transform = {{7.7, 0.001, 0, 46.7, 0, -0.001}};
    raster.epsg = 4326;
    raster.value = [](int c, int r) {
        const double d =
            distance(46.7 - 0.001 * (r + 0.5), 7.7 + 0.001 * (c + 0.5), 46.5432, 7.9876);
        return 500 + 3000 * std::exp(-std::pow(d / 400, 2));
    };
    TempDir dir;
    writeRaster(dir.path / "peak.tif", "GTiff", raster);
    const std::vector<int> map = importMap(
        dir.path, {"--heights", "peak.tif", "--center", "46.5432", "7.9876", "--width-km", "6"});
    ASSERT_FALSE(map.empty());
    const auto top = std::min_element(map.begin(), map.end()) - map.begin();
    // The window's centre is the corner shared by columns 95 and 96 and rows 63 and 64, so
    // rounding decides which of the four cells is the lowest byte.
    EXPECT_TRUE(top % 192 == 95 || top % 192 == 96) << top % 192;
    EXPECT_TRUE(top / 192 == 63 || top / 192 == 64) << top / 192;
    // A cell is 31.25 m wide, so the middle cells' centres are some 22 m from the peak, where it
    // has dropped by only about 9 m of 3000. Their bytes must therefore nearly agree.
    for (const int x : {95, 96})
        for (const int z : {63, 64})
            EXPECT_NEAR(map[static_cast<std::size_t>(192 * z + x)], map[top], 4);
}

// A raster in degrees, cut into tiles.
Raster tile(int firstColumn, int firstRow, int width, int height) {
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.transform = {{10 + 0.001 * firstColumn, 0.001, 0, 47 - 0.001 * firstRow, 0, -0.001}};
    raster.epsg = 4326;
    raster.noData = -9999;
    raster.value = [=](int c, int r) {
        const int col = c + firstColumn;
        const int row = r + firstRow;
        return 300 + 2.0 * col + 0.5 * row + 100 * std::sin(col * 0.05) * std::cos(row * 0.07);
    };
    return raster;
}

TEST(ElevationGround, TilesAFolderAndAVrtGiveTheWholeRastersMap) {
    TempDir dir;
    writeRaster(dir.path / "whole.tif", "GTiff", tile(0, 0, 400, 300));
    fs::create_directories(dir.path / "two");
    fs::create_directories(dir.path / "four");
    writeRaster(dir.path / "two" / "west.tif", "GTiff", tile(0, 0, 200, 300));
    writeRaster(dir.path / "two" / "east.tif", "GTiff", tile(200, 0, 200, 300));
    // The first column and row of each tile. Widths 230 + 170 and heights 170 + 130 make up the
    // 400 by 300 raster without gap or overlap.
    const std::array<std::array<int, 2>, 4> corners = {{{0, 0}, {230, 0}, {0, 170}, {230, 170}}};
    std::vector<std::string> fourFiles;
    for (const auto& [c, r] : corners) {
        const std::string name = "four/t" + std::to_string(c) + "_" + std::to_string(r) + ".tif";
        writeRaster(dir.path / name, "GTiff", tile(c, r, c ? 170 : 230, r ? 130 : 170));
        fourFiles.push_back(name);
    }
    GDALAllRegister();
    std::vector<std::string> sources;
    // The strings are completed before their pointers are taken below, since a growing vector may
    // move them and leave c_str() dangling.
    for (const std::string& f : fourFiles) sources.push_back((dir.path / f).string());
    std::vector<const char*> names;
    for (const std::string& s : sources) names.push_back(s.c_str());
    int usageError = 0;
    GDALDatasetH vrt =
        GDALBuildVRT((dir.path / "four.vrt").string().c_str(), static_cast<int>(names.size()),
                     nullptr, names.data(), nullptr, &usageError);
    ASSERT_NE(vrt, nullptr);
    // Closing writes the VRT out to disk, so it must come before the tool reads the file.
    GDALClose(vrt);

    // Centred near column 210 and row 140, and spanning roughly columns 79 to 341 and rows 80 to
    // 200. It thus crosses the seams at columns 200 and 230 and at row 170, yet stays inside the
    // raster.
    const std::vector<std::string> window = {"--center", "46.86", "10.21", "--width-km", "20"};
    auto mapOf = [&](std::vector<std::string> heights) {
        std::vector<std::string> args;
        for (const std::string& h : heights) args.insert(args.end(), {"--heights", h});
        args.insert(args.end(), window.begin(), window.end());
        return importMap(dir.path, args);
    };
    const std::vector<int> whole = mapOf({"whole.tif"});
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(mapOf({"two/west.tif", "two/east.tif"}), whole);
    EXPECT_EQ(mapOf(fourFiles), whole);
    EXPECT_EQ(mapOf({"four"}), whole);
    EXPECT_EQ(mapOf({"four.vrt"}), whole);
}

// Reversing a row-major map mirrors rows and columns at once: cell (0, 0) goes to (191, 127),
// which is a half turn.
std::vector<int> turnedHalfRound(const std::vector<int>& map) {
    return std::vector<int>(map.rbegin(), map.rend());
}

TEST(ElevationGround, FacingSouthTurnsTheMapHalfRound) {
    TempDir dir;
    writeRaster(dir.path / "whole.tif", "GTiff", tile(0, 0, 400, 300));
    const std::vector<int> north = importMap(dir.path, {"--heights", "whole.tif"});
    const std::vector<int> south = importMap(dir.path, {"--heights", "whole.tif", "--facing", "S"});
    ASSERT_FALSE(north.empty());
    EXPECT_EQ(south, turnedHalfRound(north));
    EXPECT_EQ(importMap(dir.path, {"--heights", "whole.tif", "--facing", "180"}), south);
}

// Facing east puts the east at the back: the map of a raster turned a
// quarter anticlockwise (its east edge on top), facing north.
TEST(ElevationGround, FacingEastIsAQuarterTurn) {
    auto value = [](int c, int r) {
        return 1000 + 3.0 * c + 1.0 * r + 50 * std::sin(c * 0.1 + r * 0.03);
    };
    Raster raster;
    raster.width = 300;
    raster.height = 300;
    raster.transform = {{0, 20, 0, 6000, 0, -20}};
    raster.value = value;
    Raster turned = raster;
    // The top row, r = 0, reads column 299, the east edge, and moving right goes down the original
    // rows from the north. The raster is square, so the same size and transform serve both.
    turned.value = [=](int c, int r) { return value(299 - r, c); };
    TempDir dir;
    writeRaster(dir.path / "plain.tif", "GTiff", raster);
    writeRaster(dir.path / "turned.tif", "GTiff", turned);
    const std::vector<int> east = importMap(dir.path, {"--heights", "plain.tif", "--facing", "E"});
    const std::vector<int> north = importMap(dir.path, {"--heights", "turned.tif"});
    ASSERT_EQ(east.size(), north.size());
    int differing = 0;
    for (std::size_t i = 0; i < east.size(); ++i) {
        // A difference of one is tolerated for rounding, but the count below keeps such cells
        // under 100 of the map's 24576.
        ASSERT_NEAR(east[i], north[i], 1) << i;
        differing += east[i] != north[i];
    }
    EXPECT_LT(differing, 100);
}

// A window half beyond the raster's edge: the rest is filled and said so.
TEST(ElevationGround, AWindowPartlyOutsideIsFilledAndReported) {
    TempDir dir;
    writeRaster(dir.path / "whole.tif", "GTiff", tile(0, 0, 400, 300));
    // The centre, 10.4 E, is the raster's east edge (10 + 400 * 0.001), while north to south the
    // window fits. So the eastern half lies outside.
    const ScenegenRun run =
        runClassicScenegen(dir.path, {"--out", "scene", "--heights", "whole.tif", "--center",
                                      "46.85", "10.4", "--width-km", "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    // Matches the start of the line up to the first digit of the percentage, which leaves the
    // exact figure in the fifties open.
    EXPECT_EQ(lines[0].rfind("scenegen: warning: whole.tif: 5", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" % of the window lies outside the raster; its heights are filled in"),
              std::string::npos);
}

// --bounds in latitude and longitude on a UTM raster: the window of the
// same corners given in metres.
TEST(ElevationGround, BoundsInAnotherCoordinateSystem) {
    TempDir dir;
    writeRaster(dir.path / "utm.tif", "GTiff", utmCrater());
    const std::vector<int> metres = importMap(
        dir.path, {"--heights", "utm.tif", "--bounds", "357500", "6500000", "897500", "6860000"});
    // The same rectangle's edge midpoints: (2.0E 60.2N)...
    double x[2] = {357500, 897500};
    double y[2] = {6680000, 6680000};
    ASSERT_TRUE(utmToDegrees(2, x, y));
    double cx[2] = {627500, 627500};
    double cy[2] = {6500000, 6860000};
    ASSERT_TRUE(utmToDegrees(2, cx, cy));
    const std::vector<int> degrees = importMap(
        dir.path, {"--heights", "utm.tif", "--bounds", std::to_string(x[0]), std::to_string(cy[0]),
                   std::to_string(x[1]), std::to_string(cy[1]), "--bounds-srs", "EPSG:4326"});
    ASSERT_EQ(metres.size(), degrees.size());
    double total = 0;
    for (std::size_t i = 0; i < metres.size(); ++i) total += std::abs(metres[i] - degrees[i]);
    // Meridians converge, so a rectangle in degrees does not quite cover the one in metres. The
    // maps can only agree on average.
    EXPECT_LT(total / metres.size(), 3.0);
}

}  // namespace
