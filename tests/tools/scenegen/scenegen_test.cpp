// The scene generator as a user runs it: the files it writes, their
// determinism, the shape of the landscape and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "terrain/terrain.h"
#include "tests/support/test_support.h"
#include "tests/tools/scenegen_run.h"

namespace fs = std::filesystem;

namespace {

struct SceneFileSpec {
    const char* path;
    std::uint32_t size;  // width and height
};

const SceneFileSpec SceneFiles[] = {
    {"malli.bmp", 0},  // 192 x 128, checked apart
    {"img/rock.bmp", 256},
    {"img/snow.bmp", 256},
    {"img/rock_normal.bmp", 256},
    {"img/snow_normal.bmp", 256},
    {"img/mix_mask.bmp", 256},
    {"img/rock_parallax.bmp", 256},
    {"img/snow_parallax.bmp", 256},
};

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A plain 24-bit picture as red, green, blue bytes, top row first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgb;
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &rgb[3 * (width * y + x)];
    }
};

Picture readPicture(const fs::path& path) {
    const Bytes file = readFile(path);
    Picture pic;
    pic.width = u32At(file, 18);
    pic.height = u32At(file, 22);
    const std::size_t stride = 3 * pic.width + pic.width % 4;
    pic.rgb.resize(3 * pic.width * pic.height);
    for (std::uint32_t y = 0; y < pic.height; ++y)
        for (std::uint32_t x = 0; x < pic.width; ++x)
            for (int k = 0; k < 3; ++k)
                pic.rgb[3 * (pic.width * y + x) + k] =
                    file.at(54 + stride * (pic.height - 1 - y) + 3 * x + (2 - k));
    return pic;
}

void generate(const fs::path& dir, const std::string& seed) {
    const RunResult run = runProgram(scenegenBinary(), dir, {"--out", "scene", "--seed", seed});
    ASSERT_EQ(run.status, 0) << run.output;
}

TEST(Scenegen, SameSeedGivesTheSameBytesAndAnotherSeedOthers) {
    TempDir a, b, c;
    generate(a.path, "7");
    generate(b.path, "7");
    generate(c.path, "8");
    for (const SceneFileSpec& f : SceneFiles) {
        const Bytes first = readFile(a.path / "scene" / f.path);
        EXPECT_EQ(first, readFile(b.path / "scene" / f.path)) << f.path;
        EXPECT_NE(first, readFile(c.path / "scene" / f.path)) << f.path;
    }
}

TEST(Scenegen, WritesPlainBitmapsOfTheRenderersSizes) {
    TempDir dir;
    generate(dir.path, "1");
    for (const SceneFileSpec& f : SceneFiles) {
        SCOPED_TRACE(f.path);
        const std::uint32_t width = f.size ? f.size : 192;
        const std::uint32_t height = f.size ? f.size : 128;
        const Bytes file = readFile(dir.path / "scene" / f.path);
        const std::uint32_t rows = height * (3 * width + width % 4);
        ASSERT_EQ(file.size(), 54 + rows);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32At(file, 2), 54 + rows);
        EXPECT_EQ(u32At(file, 10), 54u);
        EXPECT_EQ(u32At(file, 18), width);
        EXPECT_EQ(u32At(file, 22), height);
        EXPECT_EQ(file[28], 24);
        EXPECT_EQ(u32At(file, 30), 0u);
    }
}

// Heights as the renderer takes them: only the blue byte, (255 - b) >> 3, and
// after its 21-tap blur.
TEST(Scenegen, HeightMapIsGreyAndKeepsMountainsAndValleysThroughTheBlur) {
    for (const char* seed : {"1", "2", "3", "12345"}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        generate(dir.path, seed);
        const Picture pic = readPicture(dir.path / "scene" / "malli.bmp");
        HeightMap map(192 * 128);
        for (std::uint32_t y = 0; y < 128; ++y)
            for (std::uint32_t x = 0; x < 192; ++x) {
                const std::uint8_t* p = pic.at(x, y);
                ASSERT_TRUE(p[0] == p[2] && p[1] == p[2]) << x << ", " << y;
                map[192 * (127 - y) + x] = p[2];  // row 0 is the bottom row
            }
        blurHeightMap(map);
        int lowest = 31;
        int highest = 0;
        long far = 0;
        long near = 0;
        for (int z = 0; z < 128; ++z)
            for (int x = 0; x < 192; ++x) {
                const int h = gridHeight(map, x, z);
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
                if (z < 40) far += h;
                if (z >= 100) near += h;
            }
        EXPECT_LE(lowest, 3);
        EXPECT_GE(highest, 24);
        // Mountains at the back (low z, top of the picture), lower ground in
        // front: the far 40 rows stand on average 1.5 times as high as the
        // near 28.
        EXPECT_GT(far * 28 * 2, near * 40 * 3);
    }
}

// Red and green of a normal map follow the slope of its parallax map so that
// the relief and the lighting agree: a flank rising towards +u (+x) faces -x
// and gets red below 128, a flank rising towards +v (down the rows, +z)
// faces -z and gets green below 128. Flat ground is (128, 128, 255).
TEST(Scenegen, NormalMapsTiltAgainstTheParallaxSlope) {
    TempDir dir;
    generate(dir.path, "1");
    for (const char* kind : {"rock", "snow"}) {
        SCOPED_TRACE(kind);
        const fs::path img = dir.path / "scene" / "img";
        const Picture relief = readPicture(img / (std::string(kind) + "_parallax.bmp"));
        const Picture normal = readPicture(img / (std::string(kind) + "_normal.bmp"));
        auto p = [&](std::uint32_t u, std::uint32_t v) {
            return static_cast<int>(relief.at(u % 256, v % 256)[0]);
        };
        int steep = 0;
        int agreeing = 0;
        int flat = 0;
        int flatAgreeing = 0;
        for (std::uint32_t v = 0; v < 256; ++v)
            for (std::uint32_t u = 0; u < 256; ++u) {
                const std::uint8_t* n = normal.at(u, v);
                ASSERT_GE(n[2], 200) << u << ", " << v;
                const int du = p(u + 1, v) - p(u + 255, v);
                const int dv = p(u, v + 1) - p(u, v + 255);
                if (du >= 6 || du <= -6) {
                    ++steep;
                    agreeing += (du > 0) == (n[0] < 128);
                }
                if (dv >= 6 || dv <= -6) {
                    ++steep;
                    agreeing += (dv > 0) == (n[1] < 128);
                }
                bool level = true;
                for (std::uint32_t j = 255; j <= 257; ++j)
                    for (std::uint32_t i = 255; i <= 257; ++i)
                        level = level && p(u + i, v + j) == p(u, v);
                if (level) {
                    ++flat;
                    flatAgreeing += n[0] == 128 && n[1] == 128 && n[2] == 255;
                }
            }
        ASSERT_GT(steep, 500);
        EXPECT_GT(agreeing, steep * 95 / 100);
        EXPECT_EQ(flatAgreeing, flat);
    }
}

// The renderer wraps texel positions, so column 255 meets column 0 and row
// 255 meets row 0: across those seams the images change no more than between
// any two neighbours inside.
TEST(Scenegen, SurfaceImagesTileWithoutSeams) {
    TempDir dir;
    generate(dir.path, "5");
    for (const SceneFileSpec& f : SceneFiles) {
        if (f.size != 256) continue;
        SCOPED_TRACE(f.path);
        const Picture pic = readPicture(dir.path / "scene" / f.path);
        auto step = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
            int sum = 0;
            for (int k = 0; k < 3; ++k) sum += std::abs(pic.at(x0, y0)[k] - pic.at(x1, y1)[k]);
            return sum;
        };
        long inside = 0;
        long seam = 0;
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::uint32_t j = 0; j + 1 < 256; ++j)
                inside += step(j, i, j + 1, i) + step(i, j, i, j + 1);
            seam += step(255, i, 0, i) + step(i, 255, i, 0);
        }
        // Means per pair: inside over 2 * 256 * 255 pairs, the seams over 2 * 256.
        EXPECT_LE(seam * 255, inside * 3 / 2 + 2 * 256 * 255) << seam << " " << inside;
    }
}

TEST(Scenegen, HelpExitsZeroAndBadCommandLinesExitTwo) {
    TempDir dir;
    const RunResult help = runProgram(scenegenBinary(), dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: scenegen --out DIR"), std::string::npos) << help.output;

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--seed", "3"},
        {"--out"},
        {"--out", "scene", "--seed"},
        {"--out", "scene", "--seed", "x"},
        {"--out", "scene", "--seed", "-1"},
        {"--out", "scene", "--seed", "18446744073709551616"},
        {"--out", "scene", "--colour", "red"},
        {"scene"},
    };
    for (const auto& args : bad) {
        const RunResult run = runProgram(scenegenBinary(), dir.path, args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args.back());
    }
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

// A build without GDAL (the cross builds) refuses real places, naming the
// option, in its help too, and points to no set-up that would not bring them.
TEST(Scenegen, ABuildWithoutGdalSaysRealPlacesAreNotInIt) {
#if SCENEGEN_HEIGHTS_IMPORT
    GTEST_SKIP() << "this build imports real places";
#endif
    TempDir dir;
    const RunResult help = runProgram(scenegenBinary(), dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("This build of scenegen was made without GDAL: real places"),
              std::string::npos)
        << help.output;
    const std::vector<std::vector<std::string>> places = {
        {"--out", "scene", "--heights", "dem.tif"},
        {"--out", "scene", "--center", "46.5", "8"},
        {"--out", "scene", "--colors", "photo.tif", "--seed", "3"},
        {"--out", "scene", "--preview", "preview.png"},
    };
    for (const auto& args : places) {
        const RunResult run = runProgram(scenegenBinary(), dir.path, args);
        EXPECT_EQ(run.status, 1) << args[2];
        EXPECT_NE(run.errors.find("scenegen: " + args[2] +
                                  ": real places (--heights, --colors and the options of a place "
                                  "and its view) are not in this build"),
                  std::string::npos)
            << run.errors;
        for (const char* setUp : {"setup", "install", "apt", "libgdal"})
            EXPECT_EQ(run.errors.find(setUp), std::string::npos) << run.errors;
    }
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

TEST(Scenegen, VersionComesFromTheBuild) {
    TempDir dir;
    const RunResult run = runProgram(scenegenBinary(), dir.path, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("scenegen ") + LANDSCAPE_VERSION + "\n");
}

// CLI11's messages in scenegen's words: the option meant, how many values
// an option takes, what a value must be.
TEST(Scenegen, BadCommandLinesSayWhatWasMeant) {
#ifdef _WIN32
    GTEST_SKIP() << "standard error is read through a POSIX shell";
#endif
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--out", "scene", "--heigths", "dem.tif"},
         "scenegen: there is no option --heigths; did you mean --heights?\n"},
        {{"--out", "scene", "--sead", "3"},
         "scenegen: there is no option --sead; did you mean --seed?\n"},
        {{"--out", "scene", "--colour", "red"},
         "scenegen: there is no option --colour; did you mean --colors?\n"},
        {{"--out", "scene", "--flavour", "red"},
         "scenegen: there is no option --flavour (scenegen --help lists them)\n"},
        {{"scene"},
         "scenegen: the value scene belongs to no option (scenegen --help lists them)\n"},
        {{"--out", "scene", "--seed"}, "scenegen: --seed takes a value (N)\n"},
        {{"--out", "scene", "--seed", "-1"},
         "scenegen: --seed takes a whole number from 0 to 2^64 - 1, not -1\n"},
        {{"--seed", "3"},
         "scenegen: --out DIR is required (or --preview FILE.png alone for a dry run)\n"},
    };
    for (const Case& c : cases) {
        const ScenegenRun run = runScenegen(dir.path, c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
    }
}

// A look other than the alpine changes the surface images only; the alpine
// one is the plain scene.
TEST(Scenegen, ALookChangesOnlyTheSurfaces) {
    TempDir dir;
    for (const auto& [out, look] : {std::pair{"plain", ""},
                                    {"alpine", "alpine"},
                                    {"arid", "arid"},
                                    {"temperate", "temperate"}}) {
        std::vector<std::string> args = {"--out", out, "--seed", "6"};
        if (*look) args.insert(args.end(), {"--look", look});
        ASSERT_EQ(runProgram(scenegenBinary(), dir.path, args).status, 0) << out;
    }
    for (const SceneFileSpec& f : SceneFiles) {
        const Bytes plain = readFile(dir.path / "plain" / f.path);
        EXPECT_EQ(readFile(dir.path / "alpine" / f.path), plain) << f.path;
        // The colours and the snow's relief; the rock's relief and the mask stay.
        const std::string path = f.path;
        const bool surface = path == "img/rock.bmp" || path == "img/snow.bmp" ||
                             path == "img/snow_parallax.bmp" || path == "img/snow_normal.bmp";
        for (const char* other : {"arid", "temperate"}) {
            if (surface)
                EXPECT_NE(readFile(dir.path / other / f.path), plain) << other << " " << f.path;
            else
                EXPECT_EQ(readFile(dir.path / other / f.path), plain) << other << " " << f.path;
        }
    }
}

TEST(Scenegen, FolderNamesNeedNotBeAscii) {
#ifdef _WIN32
    GTEST_SKIP() << "the tests start programs with a narrow command line, in the ANSI code page";
#endif
    TempDir dir;
    const std::string name = "szene-\xc3\xa4-\xe6\x97\xa5\xe6\x9c\xac";
    const RunResult run = runProgram(scenegenBinary(), dir.path, {"--out", name, "--seed", "2"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir.path / fs::path(std::u8string(name.begin(), name.end())) / "img" /
                           "rock.bmp"));
}

// --out a link to a folder on another file system (or a mount point): the
// scene is staged where a rename reaches it.
#ifndef _WIN32
TEST(Scenegen, AFolderOnAnotherFileSystemTakesTheScene) {
    const fs::path shm = "/dev/shm";
    struct stat here {};
    struct stat there {};
    const TempDir dir;
    if (stat(dir.path.c_str(), &here) != 0 || stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at " << shm;
    const TempDir other;  // on the first one: made only for a fresh name
    const fs::path target = shm / ("scenegen-test-" + other.path.filename().string());
    fs::create_directories(target);
    fs::create_symlink(target, dir.path / "scene");
    const RunResult first =
        runProgram(scenegenBinary(), dir.path, {"--out", "scene", "--seed", "2"});
    const RunResult again =
        runProgram(scenegenBinary(), dir.path, {"--out", "scene", "--seed", "3"});
    const bool complete =
        fs::exists(target / "malli.bmp") && fs::exists(target / "img" / "snow_parallax.bmp");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target)) ++entries;
    fs::remove_all(target);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(complete);
    EXPECT_EQ(entries, 2u);  // malli.bmp and img: no staging folder left
}
#endif

TEST(Scenegen, FolderThatCannotBeMadeExitsOne) {
    TempDir dir;
    writeFile(dir.path / "plain-file", Bytes{1, 2, 3});
    const RunResult run =
        runProgram(scenegenBinary(), dir.path, {"--out", "plain-file/scene", "--seed", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir.path / "plain-file"), (Bytes{1, 2, 3}));
}

// The renderer takes the scene as it is and draws a snowy, sunlit range.
TEST(Scenegen, RendererDrawsTheScene) {
    if (!std::getenv("LANDSCAPE_BIN")) GTEST_SKIP() << "LANDSCAPE_BIN is not set";
    TempDir dir;
    generate(dir.path, "1");
    const RunResult render = runProgram(landscapeBinary(), dir.path / "scene");
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_EQ(render.output.find("Couldn't"), std::string::npos) << render.output;
    const Picture pic = readPicture(dir.path / "scene" / "teos.bmp");
    ASSERT_EQ(pic.width, 600u);
    ASSERT_EQ(pic.height, 400u);
    // Near-white snow, sunlit (warm) rock, and not too much lost in shadow.
    int snow = 0;
    int rock = 0;
    int dark = 0;
    for (std::uint32_t y = 0; y < 400; ++y)
        for (std::uint32_t x = 0; x < 600; ++x) {
            const std::uint8_t* p = pic.at(x, y);
            if (p[0] > 220 && p[1] > 220 && p[2] > 220)
                ++snow;
            else if (std::max({p[0], p[1], p[2]}) < 40)
                ++dark;
            else if (p[0] > p[2] + 15)
                ++rock;
        }
    EXPECT_GT(snow, 240000 * 5 / 100);
    EXPECT_GT(rock, 240000 * 25 / 100);
    EXPECT_LT(dark, 240000 * 30 / 100);
}

}  // namespace
