// What scenegen --heights does with hostile and extreme rasters, bad
// command lines, and a scene folder that already holds a scene: a sensible
// scene, or one line naming the file and exit 1 (2 for a bad command line),
// and the folder as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gdal.h>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// 30 x 20 samples of one unit with the top left corner at (0, 20), so the raster covers x 0 to 30
// and y 0 to 20. Values run from 0 to 48, which also fit a Byte raster. The cases change a copy of
// this, one property at a time.
Raster smallRaster() {
    Raster raster;
    raster.width = 30;
    raster.height = 20;
    raster.transform = {{0, 1, 0, 20, 0, -1}};
    raster.value = [](int c, int r) { return c + r; };
    return raster;
}

// Returns a writer instead of writing at once, since the table of cases is built before any test
// has a folder. The lambda holds its own copy of the raster, so the argument may be a temporary.
std::function<void(const fs::path&)> gtiff(Raster raster) {
    return [raster](const fs::path& p) { writeRaster(p, "GTiff", raster); };
}

// A VRT around a small GeoTIFF beside it, with the transform and
// coordinate system as text.
std::function<void(const fs::path&)> vrt(const std::string& transform, const std::string& srs,
                                         long long width = 30, long long height = 20,
                                         bool withSource = true) {
    // Copies the strings and sizes, because the writer runs long after the call that made it.
    return [=](const fs::path& p) {
        const fs::path source = p.parent_path() / "source.tif";
        writeRaster(source, "GTiff", smallRaster());
        // Without a source the band has nothing to read from, so every sample comes out as the
        // nodata value. That lets a case declare billions of samples with no data behind them.
        writeVrt(p, withSource ? source : fs::path(), width, height, transform, srs,
                 withSource ? "" : "    <NoDataValue>-9999</NoDataValue>\n");
    };
}

// A sparse tiled GeoTIFF of 200000 x 200000 samples with data in one
// stretch of 2048 x 2048 at its middle: 80 GB as declared, a few MB on disk.
void sparseGiant(const fs::path& p) {
    GDALAllRegister();
    char** options = nullptr;
    // CSLAddString may move the list, so its result has to replace the pointer on every turn.
    for (const char* o :
         {"TILED=YES", "SPARSE_OK=TRUE", "BIGTIFF=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"})
        options = CSLAddString(options, o);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), p.string().c_str(), 200000, 200000,
                                 1, GDT_Int16, options);
    CSLDestroy(options);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {0, 10, 0, 2000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    // Marks the unwritten tiles as nodata, so that only the written stretch counts as ground.
    GDALSetRasterNoDataValue(band, -32768);
    std::vector<std::int16_t> block(2048 * 2048);
    // Heights rise by 1 m every 8 columns, from 100 at the left edge to 100 + 2047 / 8 = 355 at
    // the right, well clear of the nodata value.
    for (int i = 0; i < 2048 * 2048; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(100 + (i % 2048) / 8);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 99000, 99000, 2048, 2048, block.data(), 2048, 2048,
                           GDT_Int16, 0, 0),
              CE_None);
    // Closing writes out what GDAL still holds in memory; the file is complete only after this.
    GDALClose(ds);
}

// One input and what must come of it. make receives the full path of file inside the test's folder
// and may write further files beside it; extra goes on the command line after --heights and file.
// The table fills the members by position, so a new member belongs at the end with a default, as
// named has.
struct HostileCase {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> extra;
    int status;
    const char* says;             // in the error line, or (exit 0) in standard error
    const char* named = nullptr;  // the file the error line names, when not file
};

// Each case runs in a folder of its own, so file names may repeat. The texts in says are parts of
// messages, and changing the wording in the tool means changing them here.
const HostileCase HostileCases[] = {
    // Files that are no elevation raster.
    {"not a raster",
     "notes.txt",
     [](const fs::path& p) {
         writeFile(p, Bytes{'h', 'i', '\n'});
     },
     {},
     1,
     "not a raster"},
    {"no file", "missing.tif", [](const fs::path&) {}, {}, 1, "no such file"},
    {"empty name", "", [](const fs::path&) {}, {}, 2, "a file name is empty"},
    {"missing band",
     "one-band.tif",
     gtiff(smallRaster()),
     {"--band", "2"},
     1,
     "there is no band 2; it has 1"},
    {"truncated",
     "cut.tif",
     [](const fs::path& p) {
         // Enlarged so that samples make up most of the file: cutting it in half then loses
         // samples, and the expected message is about reading them.
         Raster raster = smallRaster();
         raster.width = 400;
         raster.height = 300;
         writeRaster(p, "GTiff", raster);
         fs::resize_file(p, fs::file_size(p) / 2);
     },
     {},
     1,
     "cannot read its samples"},
    // Samples that are no heights.
    {"all nodata",
     "empty.tif",
     [](const fs::path& p) {
         // The slope c + r never reaches -1, so both the nodata value and the samples are set to
         // it.
         Raster raster = smallRaster();
         raster.noData = -1;
         raster.value = [](int, int) { return -1.0; };
         writeRaster(p, "GTiff", raster);
     },
     {},
     1,
     "every sample in the window is nodata"},
    {"all infinite",
     "inf.tif",
     gtiff(metreGrid([](int c, int) { return c % 2 ? Inf : -Inf; })),
     {},
     1,
     "not a number or infinite"},
    {"near 1e308",
     "huge.tif",
     gtiff(metreGrid([](int c, int) { return c % 2 ? 1.7e308 : -1.7e308; }, "Float64")),
     {},
     1,
     "beyond -11000 to 9000 m"},
    {"NaN scale",
     "nan-scale.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         raster.scale = std::nan("");
         writeRaster(p, "GTiff", raster);
     },
     {},
     1,
     "its band's scale is nan"},
    {"huge scale",
     "huge-scale.tif",
     [](const fs::path& p) {
         // Samples start at 1 because a 0 would stay 0 under any scale. Unscaled they are ordinary
         // heights, up to 1 + 191 + 127 = 319, so only the scale takes them out of range, and the
         // products stay finite.
         Raster raster = metreGrid([](int c, int r) { return 1 + c + r; });
         raster.scale = 1e300;
         writeRaster(p, "GTiff", raster);
     },
     {},
     1,
     "beyond -11000 to 9000 m after the band's scale 1e+300"},
    // Georeferencing that places no ground.
    {"NaN transform",
     "nan.vrt",
     vrt("nan, 1, 0, 0, 0, -1", ""),
     {},
     1,
     "its georeferencing holds nan"},
    {"infinite transform",
     "inf.vrt",
     vrt("0, inf, 0, 0, 0, -1", ""),
     {},
     1,
     "its georeferencing holds inf"},
    {"tiny transform",
     "tiny.vrt",
     vrt("0, 1e-300, 0, 0, 0, -1e-300", ""),
     {},
     1,
     "apart, which is no ground"},
    {"metres as degrees",
     "degrees.vrt",
     vrt("500000, 10, 0, 4000000, 0, -10", "EPSG:4326"),
     {},
     1,
     "is no longitude and latitude"},
    {"wholly outside",
     "dem.asc",
     [](const fs::path& p) { writeRaster(p, "AAIGrid", smallRaster()); },
     {"--bounds", "-50", "0", "-20", "20"},
     1,
     "the window lies wholly outside the raster"},
    {"mosaic of two coordinate systems",
     "a.tif",
     [](const fs::path& p) {
         // Writes both files, as the test calls make for a.tif alone; b.tif joins through the
         // second --heights in extra. The first raster is in degrees and the second in metres, and
         // the error must name the second, hence the last member.
         Raster degrees = smallRaster();
         degrees.transform = {{10, 0.01, 0, 50, 0, -0.01}};
         degrees.epsg = 4326;
         writeRaster(p, "GTiff", degrees);
         Raster metres = smallRaster();
         metres.transform = {{500000, 100, 0, 5000000, 0, -100}};
         metres.epsg = 32632;
         writeRaster(p.parent_path() / "b.tif", "GTiff", metres);
     },
     {"--heights", "b.tif"},
     1,
     "its coordinate system is not that of a.tif",
     "b.tif"},
    // Options the raster cannot take.
    {"center without a coordinate system",
     "plain.tif",
     gtiff(smallRaster()),
     {"--center", "1", "2"},
     1,
     "it has no coordinate system, so --center"},
    {"bounds-srs without a coordinate system",
     "plain.tif",
     gtiff(smallRaster()),
     {"--bounds", "0", "0", "15", "10", "--bounds-srs", "EPSG:4326"},
     1,
     "--bounds-srs cannot place"},
    {"exaggeration of a picture",
     "picture.png",
     [](const fs::path& p) {
         // Dropping the transform makes this a plain picture: its values have no metres to
         // exaggerate.
         Raster raster = smallRaster();
         raster.transform.reset();
         raster.type = "Byte";
         writeRaster(p, "PNG", raster);
     },
     {"--exaggeration", "2"},
     1,
     "no georeferencing, so its ground has no scale for --exaggeration"},
    // Sizes as declared, not as read: both end in moments.
    {"VRT of 2e9 x 1e9 samples",
     "giant.vrt",
     vrt("0, 1, 0, 0, 0, -1", "", 2000000000, 1000000000, false),
     {},
     1,
     "every sample in the window is nodata"},
    {"sparse 200000 x 200000", "sparse.tif", sparseGiant, {}, 0, "% of the cells filled"},
    // Extremes that still make a sensible scene.
    {"some infinities",
     "some-inf.tif",
     gtiff(metreGrid([](int c, int r) { return (c + r) % 50 == 0 ? Inf : 10.0 * c + r; })),
     {},
     0,
     "heights 1.0 to 2037.0 m"},
    {"picture values near 1e300",
     "wide.tif",
     [](const fs::path& p) {
         // Ten columns each of -1e299, 1e299 and 1e308. The expected range ends at 1e299, so the
         // last ten must be left out. Without georeferencing the limits of -11000 to 9000 m do not
         // apply, or this would fail like the case near 1e308.
         Raster raster = smallRaster();
         raster.transform.reset();
         raster.type = "Float64";
         raster.value = [](int c, int) { return c < 10 ? -1e299 : (c < 20 ? 1e299 : 1e308); };
         writeRaster(p, "GTiff", raster);
     },
     {},
     0,
     "heights -1e+299 to 1e+299"},
    {"nodata of 0.1 in Float32",
     "strip.tif",
     [](const fs::path& p) {
         // 0.1 has no exact Float32 form, so a stored sample reads back as about 0.1000000015 and
         // differs from the double 0.1. The nodata test has to allow for that. With the first ten
         // rows gone, the lowest height is 100 + 0 + 10 = 110 and the highest 100 + 191 + 127 =
         // 418; a missed match would show 0.1 as the lowest.
         Raster raster = metreGrid([](int c, int r) { return r < 10 ? 0.1 : 100.0 + c + r; });
         raster.noData = 0.1;
         writeRaster(p, "GTiff", raster);
     },
     {},
     0,
     "heights 110.0 to 418.0 m"},
    {"rotated",
     "rotated.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         // A turn of 30 degrees: one column moves (0.866, 0.5) and one row (0.5, -0.866), each
         // about one unit long and at right angles to the other.
         raster.transform = {{0, 0.866, 0.5, 20, 0.5, -0.866}};
         writeRaster(p, "GTiff", raster);
     },
     {},
     0,
     "a window of"},
    {"at the pole",
     "pole.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         raster.width = 360;
         raster.height = 20;
         // Covers all longitudes from 90 down to 80 degrees north, 20 rows of half a degree. The
         // window of 500 km centred on the pole reaches about 2.2 degrees to each side, so it lies
         // inside the raster but takes in every longitude.
         raster.transform = {{-180, 1, 0, 90, 0, -0.5}};
         raster.epsg = 4326;
         raster.value = [](int c, int r) { return 100.0 + 20 * r + std::sin(c * 0.1) * 30; };
         writeRaster(p, "GTiff", raster);
     },
     {"--center", "90", "0", "--width-km", "500"},
     0,
     "around 90.0000 N"},
    {"window within one sample",
     "dem.tif",
     gtiff(metreGrid([](int c, int r) { return 10.0 * c + r; })),
     {"--bounds", "1010", "1010", "1013", "1012"},
     0,
     "so the map is flat"},
};

// Files beside the scene folder other than the inputs: none may be left.
std::vector<std::string> strays(const fs::path& dir) {
    std::vector<std::string> names;
    // Looks only at the folder itself and matches names that begin with .scene; rfind from
    // position 0 is a prefix test. The order of the entries is not fixed, which does no harm as
    // callers compare with an empty list.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".scene", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

// Runs each case twice, once over a folder that already holds a scene and once towards a folder
// that does not exist. After an error the first must be byte for byte as it was and the second
// must not have been created.
TEST(ElevationErrors, HostileRastersEndInASceneOrOneLineAndLeaveTheFolder) {
    for (const HostileCase& c : HostileCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "scene", "--seed", "3"}).status, 0);
        // A file that is no part of the generated scene, so the snapshot also covers what a user
        // keeps in the folder.
        writeFile(dir.path / "scene" / "teos.bmp", Bytes{1, 2, 3});
        const auto before = snapshot(dir.path / "scene");
        // An empty name would turn the path into the test folder itself, so there is nothing to
        // make for that case.
        if (*c.file) c.make(dir.path / c.file);
        for (const char* out : {"scene", "fresh"}) {
            std::vector<std::string> args = {"--out", out, "--heights", c.file};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const ScenegenRun run = runClassicScenegen(dir.path, args);
            ASSERT_EQ(run.status, c.status) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            // Success still has to print the expected text, checked above, and must leave a full
            // height map of 192 x 128 samples.
            if (c.status == 0) {
                const std::vector<int> map = readHeightMap(dir.path / out / "malli.bmp");
                EXPECT_EQ(map.size(), 192u * 128u);
                continue;
            }
            EXPECT_EQ(run.out, "");
            // A bad command line prints the usage text as well and need not name a file, so the
            // checks for a single line and its prefix are for exit 1 only.
            if (c.status == 2) continue;
            EXPECT_EQ(
                run.err.rfind(std::string("scenegen: ") + (c.named ? c.named : c.file) + ": ", 0),
                0u)
                << run.err;
            EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        }
        // A successful run has replaced the scene, so the snapshot no longer applies.
        if (c.status == 0) continue;
        EXPECT_EQ(snapshot(dir.path / "scene"), before);
        EXPECT_FALSE(fs::exists(dir.path / "fresh"));
        EXPECT_EQ(strays(dir.path), std::vector<std::string>{});
    }
}

// A new scene replaces the old one's files and leaves the rest.
TEST(ElevationErrors, ANewSceneReplacesTheOldOneAndKeepsOtherFiles) {
    // Builds the same seed twice, once over an older scene and once into a new folder. Once the
    // two extra files are taken out, the folders must match exactly, so a file left from seed 3 or
    // one not replaced shows up as a difference.
    TempDir dir;
    ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "scene", "--seed", "3"}).status, 0);
    ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "expected", "--seed", "5"}).status, 0);
    writeFile(dir.path / "scene" / "teos.bmp", Bytes{1, 2, 3});
    writeFile(dir.path / "scene" / "img" / "mine.txt", Bytes{4});
    // The trailing slash must lead to the same folder as plain scene.
    ASSERT_EQ(runClassicScenegen(dir.path, {"--out", "scene/", "--seed", "5"}).status, 0);
    auto now = snapshot(dir.path / "scene");
    // Indexing adds an empty entry when the file is missing, so a lost file fails the comparison
    // here, and the erase below removes the entry either way.
    EXPECT_EQ(now["teos.bmp"], (Bytes{1, 2, 3}));
    EXPECT_EQ(now["img/mine.txt"], Bytes{4});
    now.erase("teos.bmp");
    now.erase("img/mine.txt");
    EXPECT_EQ(now, snapshot(dir.path / "expected"));
    EXPECT_EQ(strays(dir.path), std::vector<std::string>{});
}

// When the new files cannot go in (img is a plain file here), the old
// ones already set aside come back.
TEST(ElevationErrors, AFailedMoveBringsTheOldSceneBack) {
    TempDir dir;
    // A scene has its height map under this name, so the run must set this file aside before it
    // meets the obstacle. The two bytes tell it apart from a generated map.
    writeFile(dir.path / "scene" / "malli.bmp", Bytes{9, 9});
    writeFile(dir.path / "scene" / "img", Bytes{7});
    const auto before = snapshot(dir.path / "scene");
    const ScenegenRun run = runClassicScenegen(dir.path, {"--out", "scene", "--seed", "1"});
    EXPECT_EQ(run.status, 1);
    // The last word is the folder given to --out.
    EXPECT_NE(run.err.find("cannot move the scene into scene"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(dir.path / "scene"), before);
    EXPECT_EQ(strays(dir.path), std::vector<std::string>{});
}

// The arguments name a raster that does not exist. Exit 2 with the option's own message, in place
// of exit 1 and no such file, shows that the command line is judged first.
TEST(ElevationErrors, BadCommandLinesExitTwoBeforeAnyFileIsRead) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", smallRaster());
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    // Each entry follows --out scene --heights missing.tif. The entries cover wrong counts, values
    // out of range or not finite, pairs in the wrong order, options that exclude each other and
    // options that need another one.
    const Bad bad[] = {
        {{"--band", "0"}, "--band takes a band number from 1 to 1073741824, not 0"},
        {{"--band", "x"}, "--band takes a band number"},
        {{"--range", "5", "1"}, "--range: LOW must be below HIGH"},
        {{"--range", "5"}, "--range takes 2 values (LOW HIGH), not 1"},
        {{"--range", "0", "inf"}, "--range takes a finite number, not inf"},
        {{"--bounds", "1", "2", "3"}, "--bounds takes 4 values (MINX MINY MAXX MAXY), not 3"},
        {{"--bounds", "3", "0", "1", "2"}, "--bounds: MINX must be below MAXX"},
        {{"--bounds", "0", "3", "1", "2"}, "MINY below MAXY"},
        {{"--center", "91", "0"}, "--center: the latitude must lie from -90 to 90, not 91"},
        {{"--center", "0", "-181"}, "--center: the longitude must lie from -180 to 180, not -181"},
        {{"--center", "0", "0", "--width-km", "0"}, "--width-km: the width must be above 0"},
        {{"--width-km", "-3"}, "--width-km: the width must be above 0"},
        {{"--facing", "up"}, "--facing takes N, E, S, W or degrees clockwise from north, not up"},
        {{"--facing", "45", "--bounds", "0", "0", "3", "2"},
         "--facing: with --bounds the facing is N, E, S or W"},
        {{"--exaggeration", "0"}, "--exaggeration: F must be above 0"},
        {{"--exaggeration", "2", "--range", "0", "1"}, "excludes"},
        {{"--center", "1", "2", "--bounds", "0", "0", "3", "2"}, "excludes"},
        {{"--sea-level", "nan"}, "--sea-level takes a finite number, not nan"},
        {{"--look", "lunar"}, "--look takes alpine, temperate or arid, not lunar"},
        {{"--colors", "c.tif", "--colors-bands", "3,0,1"},
         "--colors-bands takes one or three band numbers from 1 to 65535, as 3,2,1, not 3,0,1"},
        {{"--colors", "c.tif", "--colors-bands", "1,2"}, "--colors-bands takes one or three"},
        {{"--colors", "c.tif", "--colors-range", "5", "1"},
         "--colors-range takes LOW HIGH or L1,H1,L2,H2,L3,H3, each low below its high"},
        {{"--colors", "c.tif", "--colors-range", "0,1,2,3"}, "--colors-range takes LOW HIGH"},
        {{"--colors-bands", "1"}, "--colors-bands requires --colors"},
        {{"--bounds", "0", "0", "3", "2", "--bounds-srs", "EPSG:99999999"},
         "--bounds-srs: GDAL cannot read the coordinate system EPSG:99999999"},
        {{"--preview", ""}, "--preview: the file name is empty"},
    };
    for (const Bad& b : bad) {
        std::vector<std::string> args = {"--out", "scene", "--heights", "missing.tif"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        const ScenegenRun run = runClassicScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << b.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(b.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: scenegen"), std::string::npos) << run.err;
    }
    // The opposite case: options that mean nothing without a raster, each given with acceptable
    // values so that the missing --heights is the only thing to complain about.
    for (const char* option :
         {"--band", "--range", "--bounds", "--center", "--facing", "--sea-level", "--preview"}) {
        const std::vector<std::string> values = {"1", "2", "3", "4"};
        std::vector<std::string> args = {"--out", "scene", option};
        // --bounds takes all four values, 1 2 3 4, which keeps each minimum below its maximum; the
        // others start with the single value 1.
        args.insert(args.end(), values.begin(),
                    values.begin() + (std::string(option) == "--bounds" ? 4 : 1));
        // These two take a pair, which becomes 1 3: a low below its high for --range, and a valid
        // latitude and longitude for --center.
        if (std::string(option) == "--range" || std::string(option) == "--center")
            args.push_back("3");
        const ScenegenRun run = runClassicScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_NE(run.err.find("requires --heights"), std::string::npos) << run.err;
    }
    // All the runs above share one folder, so a single check at the end covers them all.
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

}  // namespace
