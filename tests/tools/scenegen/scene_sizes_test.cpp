// The sizes of what scenegen writes: the classic scene as it always was,
// fine scenes of the sizes asked for, and the sizes it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/scenegen_run.h"

namespace fs = std::filesystem;

namespace {

// Base names only: the fine-scene test looks for each under img/ with .png added. A surface added
// here also changes the entry counts and the file list checked further down, and needs a place in
// greySurface if it is grey.
const char* const SurfaceNames[] = {"rock",     "snow",          "rock_normal",  "snow_normal",
                                    "mix_mask", "rock_parallax", "snow_parallax"};

// The one-byte maps are grey PNG files, the colours and normals RGB.
bool greySurface(const std::string& name) {
    // A name not listed here is expected to be RGB.
    return name == "mix_mask" || name == "rock_parallax" || name == "snow_parallax";
}

// PNG stores its integers most significant byte first: the bytes 0, 0, 1, 44 give 256 + 44 = 300.
// The top byte is widened to unsigned before its shift because 24 places could overflow a signed
// int; the others fit. Reading past the end throws through at().
std::uint32_t bigEndian32(const Bytes& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b.at(at)) << 24) | (b.at(at + 1) << 16) |
           (b.at(at + 2) << 8) | b.at(at + 3);
}

// What a PNG's header says.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colorType = 0;  // 0 grey, 2 RGB
};

// Reads fixed offsets, which works because IHDR has to be a PNG's first chunk. The 33 bytes
// required are the 8 of the signature and 25 of that chunk: length 4, type 4, data 13, checksum 4.
PngHeader pngHeader(const fs::path& path) {
    const Bytes file = readFile(path);
    const Bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
    EXPECT_GE(file.size(), 33u) << path;
    // ASSERT cannot be used in a function that returns a value, so a short file is recorded as a
    // failure above and yields a header of zeros.
    if (file.size() < 33) return {};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), signature) << path;
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR") << path;
    // The chunk's data starts at 16, after signature, length and type: four bytes of width, four
    // of height, then one each for bit depth and colour type.
    return {bigEndian32(file, 16), bigEndian32(file, 20), file[24], file[25]};
}

// Seed 1's classic scene, pinned: the demo, the golden pictures and every
// scene made before fine ones existed depend on these bytes.
TEST(SceneSizes, TheClassicSceneOfSeedOneIsPinnedAndTheDefault) {
    // SHA-256 digests in hex, by path within the scene. A change in the generator that alters even
    // one byte of a classic file fails here.
    const std::pair<const char*, const char*> Pinned[] = {
        {"malli.bmp", "572c88440d92bfc4e54c4af595c6ba2bd34878716e7a553da56a9a3b78c3d5f7"},
        {"img/rock.bmp", "620d6f00823934c2dc25fef4b7c8a7e695d83f2ce65c9f3c23f5800b46920f21"},
        {"img/snow.bmp", "05ad0f814689901c312bea1c7e8d796afed40fee392192448bbde5a98c589705"},
        {"img/rock_normal.bmp", "def6ca41c4f0f52ec9e93746f2c1a409fec927724b96dbcd29fe6ad7c60ff6d1"},
        {"img/snow_normal.bmp", "09e4ba42ea99712a00060f5d664be1f003d9ca0badc893ad5adff1eff5df9b90"},
        {"img/mix_mask.bmp", "ef2e5b57b0147170f58471b191a3198e3fa9261d7fa71c21bf348377872c3cfc"},
        {"img/rock_parallax.bmp",
         "d348d070d9ccd79c487ba0c1450f9423ac0504c6a28ae981ee8b5805e766155c"},
        {"img/snow_parallax.bmp",
         "c5d6fa227a2bc93d2e64e4c88f70eeee668c27f1ed32f03006e34548e3970391"},
    };
    TempDir dir;
    // The first run names nothing but the output, so it shows what the defaults are; the second
    // spells out the same seed and size. Only the plain scene is hashed, and the classic one is
    // compared with it byte for byte, which ties both to the digests.
    const RunResult plain = runProgram(scenegenBinary(), dir.path, {"--out", "plain"});
    const RunResult classic = runProgram(
        scenegenBinary(), dir.path, {"--out", "classic", "--seed", "1", "--map-size", "classic"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    ASSERT_EQ(classic.status, 0) << classic.output;
    EXPECT_EQ(plain.output, "Wrote the scene for seed 1 to plain\n");
    for (const auto& [name, hash] : Pinned) {
        EXPECT_EQ(sha256Hex(readFile(dir.path / "plain" / name)), hash) << name;
        EXPECT_EQ(readFile(dir.path / "classic" / name), readFile(dir.path / "plain" / name))
            << name;
    }
    // The loop above looks only at names it knows; the count catches any file written besides
    // them.
    EXPECT_EQ(snapshot(dir.path / "plain").size(), 9u);  // eight files and img/
}

// A size given makes a fine scene: the map a 16-bit grey PNG of that size,
// the images PNG files of the size asked for or by default the map's
// (within 16 to 8192 a side), and no bitmap.
TEST(SceneSizes, AMapSizeWritesAFineSceneOfThoseSizes) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t mapWidth, mapHeight, imageWidth, imageHeight;
    };
    // The image size follows the map's unless it is given. For 20x9000 the long side shrinks to
    // 8192, and the short one in proportion: 20 * 8192 / 9000 = 18.2, expected as 18. The last
    // case shows that a given image size need not resemble the map's shape.
    const Case cases[] = {
        {{"--map-size", "192x128"}, 192, 128, 192, 128},
        {{"--map-size", "300x200", "--image-size", "64x40"}, 300, 200, 64, 40},
        {{"--map-size", "2x2"}, 2, 2, 16, 16},            // images at least 16 a side
        {{"--map-size", "20x9000"}, 20, 9000, 18, 8192},  // at most 8192 on the long side
        {{"--map-size", "17x5", "--image-size", "8192x16"}, 17, 5, 8192, 16},
    };
    for (const Case& c : cases) {
        // The second argument is the map size in each case, so it labels the failures.
        SCOPED_TRACE(c.args[1]);
        TempDir dir;
        std::vector<std::string> args = {"--out", "scene", "--seed", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runProgram(scenegenBinary(), dir.path, args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "Wrote the scene for seed 4 to scene (a map of " +
                                  std::to_string(c.mapWidth) + " x " + std::to_string(c.mapHeight) +
                                  " samples, images of " + std::to_string(c.imageWidth) + " x " +
                                  std::to_string(c.imageHeight) + ")\n");
        const PngHeader map = pngHeader(dir.path / "scene" / "malli.png");
        EXPECT_EQ(map.width, c.mapWidth);
        EXPECT_EQ(map.height, c.mapHeight);
        EXPECT_EQ(map.depth, 16);
        EXPECT_EQ(map.colorType, 0);
        for (const char* name : SurfaceNames) {
            SCOPED_TRACE(name);
            const PngHeader image =
                pngHeader(dir.path / "scene" / "img" / (std::string(name) + ".png"));
            EXPECT_EQ(image.width, c.imageWidth);
            EXPECT_EQ(image.height, c.imageHeight);
            EXPECT_EQ(image.depth, 8);
            EXPECT_EQ(image.colorType, greySurface(name) ? 0 : 2);
        }
        // The header checks have already found eight PNG files, and img/ is the ninth entry, so a
        // leftover bitmap would push the count over.
        EXPECT_EQ(snapshot(dir.path / "scene").size(), 9u);  // malli.png, img/ and seven images
    }
}

// Scenes a and b share a seed and must agree in names and bytes alike; c differs from them in
// nothing but its seed.
TEST(SceneSizes, AFineSceneIsTheSameForTheSameSeedAndAnotherForAnother) {
    TempDir dir;
    for (const auto& [out, seed] : {std::pair{"a", "9"}, {"b", "9"}, {"c", "10"}})
        ASSERT_EQ(runProgram(scenegenBinary(), dir.path,
                             {"--out", out, "--seed", seed, "--map-size", "400x260", "--image-size",
                              "100x90"})
                      .status,
                  0);
    const auto a = snapshot(dir.path / "a");
    EXPECT_EQ(a, snapshot(dir.path / "b"));
    const auto c = snapshot(dir.path / "c");
    // Entries without bytes are skipped, since they would be equal for any seed. Every file with
    // content has to differ, not just one of them, and a name absent from c makes at() throw.
    for (const auto& [name, bytes] : a)
        if (!bytes.empty()) {
            EXPECT_NE(bytes, c.at(name)) << name;
        }
}

// A scene written over one of the other kind leaves none of its files.
TEST(SceneSizes, AFineSceneReplacesAClassicOneAndTheOtherWayRound) {
    TempDir dir;
    // A failed ASSERT in here leaves only the lambda, so the test goes on to its later checks.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--out", "scene", "--seed", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(runProgram(scenegenBinary(), dir.path, args).status, 0);
    };
    run({});
    // Two files put in by hand show what a fine scene clears from the directory: the list below
    // still has teos.bmp but no view.txt.
    writeFile(dir.path / "scene" / "teos.bmp", Bytes{1, 2});
    writeFile(dir.path / "scene" / "view.txt", Bytes{'#'});
    run({"--map-size", "50x30"});
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot(dir.path / "scene")) names.push_back(name);
    // The whole list is compared, in the order the snapshot yields its names, so a stray bitmap
    // fails as surely as a missing PNG.
    EXPECT_EQ(names, (std::vector<std::string>{"img", "img/mix_mask.png", "img/rock.png",
                                               "img/rock_normal.png", "img/rock_parallax.png",
                                               "img/snow.png", "img/snow_normal.png",
                                               "img/snow_parallax.png", "malli.png", "teos.bmp"}));
    // Back to classic in the same directory. One map and one image stand for the fine files that
    // must be gone, and teos.bmp has to survive this change as well.
    run({});
    EXPECT_FALSE(fs::exists(dir.path / "scene" / "malli.png"));
    EXPECT_FALSE(fs::exists(dir.path / "scene" / "img" / "rock.png"));
    EXPECT_TRUE(fs::exists(dir.path / "scene" / "img" / "rock.bmp"));
    EXPECT_TRUE(fs::exists(dir.path / "scene" / "teos.bmp"));
}

TEST(SceneSizes, BadSizesExitTwoNamingTheOption) {
#ifdef _WIN32
    GTEST_SKIP() << "standard error is read through a POSIX shell";
#endif
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The numbers lie just outside the limits: 1 and 16385 for a map's side, 15 and 8193 for an
    // image's. The others are a single number, a negative side and the word classic with a
    // capital, which is not accepted. The last two refuse an image size for a classic scene,
    // whether that is the default or asked for by name.
    const Case cases[] = {
        {{"--map-size", "1x1"},
         "scenegen: --map-size takes WxH with each side from 2 to 16384, or classic, not 1x1\n"},
        {{"--map-size", "16385x128"},
         "scenegen: --map-size takes WxH with each side from 2 to 16384, or classic, not "
         "16385x128\n"},
        {{"--map-size", "300"},
         "scenegen: --map-size takes WxH with each side from 2 to 16384, or classic, not 300\n"},
        {{"--map-size", "-3x4"},
         "scenegen: --map-size takes WxH with each side from 2 to 16384, or classic, not -3x4\n"},
        {{"--map-size", "Classic"},
         "scenegen: --map-size takes WxH with each side from 2 to 16384, or classic, not "
         "Classic\n"},
        {{"--map-size", "64x64", "--image-size", "15x16"},
         "scenegen: --image-size takes WxH with each side from 16 to 8192, not 15x16\n"},
        {{"--map-size", "64x64", "--image-size", "16x8193"},
         "scenegen: --image-size takes WxH with each side from 16 to 8192, not 16x8193\n"},
        {{"--image-size", "64x64"},
         "scenegen: --image-size: a classic scene's images are 256 x 256; give --map-size WxH "
         "too\n"},
        {{"--map-size", "classic", "--image-size", "64x64"},
         "scenegen: --image-size: a classic scene's images are 256 x 256; give --map-size WxH "
         "too\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--out", "scene"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ScenegenRun run = runScenegen(dir.path, args);
        EXPECT_EQ(run.status, 2) << c.args.back();
        // Finding the text at position 0 makes this a prefix test: the message must open the error
        // output, but more may follow it.
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
    }
    // The cases share one directory and output name, so this single check covers them all: a
    // refused size must not leave even an empty scene directory behind.
    EXPECT_FALSE(fs::exists(dir.path / "scene"));
}

}  // namespace
