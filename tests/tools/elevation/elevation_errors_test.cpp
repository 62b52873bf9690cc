// What scenegen --heights does with inputs it cannot use, bad command
// lines, and a scene folder that already holds a scene.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tools/elevation/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

Raster smallRaster() {
    Raster raster;
    raster.width = 30;
    raster.height = 20;
    raster.transform = {{0, 1, 0, 20, 0, -1}};
    raster.value = [](int c, int r) { return c + r; };
    return raster;
}

struct ErrorCase {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> extra;
    const char* reason;
};

const ErrorCase ErrorCases[] = {
    {"not a raster", "notes.txt", [](const fs::path& p) { writeFile(p, Bytes{'h', 'i', '\n'}); }, {},
     "not a raster"},
    {"no file", "missing.tif", [](const fs::path&) {}, {}, "no such file"},
    {"missing band", "one-band.tif", [](const fs::path& p) { writeRaster(p, "GTiff", smallRaster()); },
     {"--band", "2"}, "there is no band 2; it has 1"},
    {"bounds outside", "dem.asc", [](const fs::path& p) { writeRaster(p, "AAIGrid", smallRaster()); },
     {"--bounds", "-5", "0", "10", "10"}, "reach outside the raster"},
    {"all nodata", "empty.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         raster.noData = -1;
         raster.value = [](int, int) { return -1.0; };
         writeRaster(p, "GTiff", raster);
     },
     {}, "every sample in the window is nodata"},
    {"rotated", "rotated.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         raster.transform = {{0, 1, 0.5, 20, 0.5, -1}};
         writeRaster(p, "GTiff", raster);
     },
     {}, "rotated"},
    {"truncated", "cut.tif",
     [](const fs::path& p) {
         Raster raster = smallRaster();
         raster.width = 400;
         raster.height = 300;
         writeRaster(p, "GTiff", raster);
         fs::resize_file(p, fs::file_size(p) / 2);
     },
     {}, ""},
};

// Files beside the scene folder other than the inputs: none may be left.
std::vector<std::string> strays(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".scene", 0) == 0) names.push_back(e.path().filename().string());
    return names;
}

TEST(ElevationErrors, OneLineExitOneAndTheSceneFolderUntouched) {
    for (const ErrorCase& c : ErrorCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(runScenegen(dir.path, {"--out", "scene", "--seed", "3"}).status, 0);
        writeFile(dir.path / "scene" / "teos.bmp", Bytes{1, 2, 3});
        const auto before = snapshot(dir.path / "scene");
        c.make(dir.path / c.file);
        for (const char* out : {"scene", "fresh"}) {
            std::vector<std::string> args = {"--out", out, "--heights", c.file};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const ScenegenRun run = runScenegen(dir.path, args);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.err.rfind(std::string("scenegen: ") + c.file + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(snapshot(dir.path / "scene"), before);
        EXPECT_FALSE(fs::exists(dir.path / "fresh"));
        EXPECT_EQ(strays(dir.path), std::vector<std::string>{});
    }
}

// A new scene replaces the old one's files and leaves the rest.
TEST(ElevationErrors, ANewSceneReplacesTheOldOneAndKeepsOtherFiles) {
    TempDir dir;
    ASSERT_EQ(runScenegen(dir.path, {"--out", "scene", "--seed", "3"}).status, 0);
    ASSERT_EQ(runScenegen(dir.path, {"--out", "expected", "--seed", "5"}).status, 0);
    writeFile(dir.path / "scene" / "teos.bmp", Bytes{1, 2, 3});
    writeFile(dir.path / "scene" / "img" / "mine.txt", Bytes{4});
    ASSERT_EQ(runScenegen(dir.path, {"--out", "scene/", "--seed", "5"}).status, 0);
    auto now = snapshot(dir.path / "scene");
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
    writeFile(dir.path / "scene" / "malli.bmp", Bytes{9, 9});
    writeFile(dir.path / "scene" / "img", Bytes{7});
    const auto before = snapshot(dir.path / "scene");
    const ScenegenRun run = runScenegen(dir.path, {"--out", "scene", "--seed", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot move the scene into scene"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(dir.path / "scene"), before);
    EXPECT_EQ(strays(dir.path), std::vector<std::string>{});
}

TEST(ElevationErrors, BadCommandLinesExitTwo) {
    TempDir dir;
    writeRaster(dir.path / "dem.tif", "GTiff", smallRaster());
    const std::vector<std::vector<std::string>> bad = {
        {"--band", "0"},
        {"--band", "x"},
        {"--range", "5", "1"},
        {"--range", "5"},
        {"--bounds", "1", "2", "3"},
        {"--bounds", "3", "0", "1", "2"},
        {"--bounds", "0", "3", "1", "2"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args = {"--out", "scene", "--heights", "dem.tif"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ScenegenRun run = runScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << extra[0] << " " << extra[1];
        EXPECT_NE(run.err.find("Usage: scenegen"), std::string::npos) << run.err;
    }
    const std::vector<std::vector<std::string>> withoutHeights = {
        {"--band", "1"}, {"--range", "1", "2"}, {"--bounds", "0", "0", "3", "2"}};
    for (const auto& extra : withoutHeights) {
        std::vector<std::string> args = {"--out", "scene"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ScenegenRun run = runScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << extra[0];
        EXPECT_NE(run.err.find("requires --heights"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

}  // namespace
