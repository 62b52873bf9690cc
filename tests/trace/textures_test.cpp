/*
 * Writes seven small generated pictures into a temporary folder, runs a texture loader there and
 * compares the texels, warnings and failure line with what the same formula predicts. A pixel's
 * value comes from its file, column, row and channel, so a flipped row, swapped channel or swapped
 * file shows up as a wrong byte. The loaders open relative names, so the working directory has to
 * be the scene folder while they run. One group of tests covers the fixed 256 x 256 set, the other
 * the set of free size that is decoded on a worker pool.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "bitmap/png.h"
#include "common/parallel.h"
#include "tests/support/test_support.h"
#include "trace/trace.h"

namespace {

// The seven files in their loading order.
const char* const Files[7] = {"img/rock.bmp",         "img/snow.bmp",     "img/rock_normal.bmp",
                              "img/snow_normal.bmp",  "img/mix_mask.bmp", "img/rock_parallax.bmp",
                              "img/snow_parallax.bmp"};

// A different colour for every pixel (u, v from the top) of every file.
std::uint8_t channel(int file, int u, int v, int k) {
    // The casts keep the low eight bits, so large pictures wrap: channel(6, 999, 699, 0) is 999 +
    // 2097 + 42 = 3138, stored as 66. The file number enters every branch, so even the corner
    // pixel differs from file to file.
    switch (k) {
        case 0:
            return static_cast<std::uint8_t>(u + 3 * v + 7 * file);
        case 1:
            return static_cast<std::uint8_t>(5 * u + v + file);
        default:
            return static_cast<std::uint8_t>(u ^ v ^ (40 * file));
    }
}

// The picture of file `file` in the given size; rows are stored bottom-up.
Bytes picture(int file, int width, int height) {
    // Widening the width first makes the whole product a std::size_t instead of an int.
    Bytes pixels(3 * static_cast<std::size_t>(width) * height);
    // Stored row 0 holds the picture's last row: with height 256 it gets v = 255, and stored row
    // 255 gets v = 0.
    for (int stored = 0; stored < height; ++stored)
        for (int u = 0; u < width; ++u)
            for (int k = 0; k < 3; ++k)
                pixels[3 * (static_cast<std::size_t>(width) * stored + u) + k] =
                    channel(file, u, height - 1 - stored, k);
    return plainBitmap24(width, height, pixels);
}

// Each test, or each case of a loop, makes its own folder, so files spoilt for one case cannot
// reach the next. Writing the same file number again replaces the picture, which the tests use to
// spoil one file of a good set.
struct SceneFolder {
    TempDir dir;
    void write(int file, int width = 256, int height = 256) {
        writeFile(dir.path / Files[file], picture(file, width, height));
    }
};

struct Loaded {
    std::optional<TextureSet> set;
    std::string line;  // the failure's, or ""
};

// The loader hands its failure back and prints nothing; it fails exactly when
// it gives no set.
template <class Load>
Loaded loadWith(const SceneFolder& scene, Load&& loadSet) {
    // The file names are relative, so this must come before the loader runs and last until it
    // returns.
    ScopedCwd cwd(scene.dir.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Loaded loaded;
    // Only the failure's line leaves this function. Tests that check warnings call the loader
    // themselves with a report of their own.
    FileReport report;
    loaded.set = loadSet(::Scene{}, report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(report.failure.has_value(), !loaded.set.has_value());
    if (report.failure) loaded.line = report.failure->line;
    return loaded;
}

Loaded load(const SceneFolder& scene) {
    return loadWith(scene, [](const ::Scene& s, FileReport& r) { return loadTextureSet(s, r); });
}

TEST(LoadTextureSet, HoldsEveryImageTopRowFirst) {
    SceneFolder scene;
    for (int f = 0; f < 7; ++f) scene.write(f);
    const Loaded loaded = load(scene);
    EXPECT_EQ(loaded.line, "");
    ASSERT_TRUE(loaded.set);
    const TextureSet& set = *loaded.set;
    // The order follows Files, so index m here is file m, and index m of the maps below is file 4
    // + m.
    const std::vector<std::uint8_t>* const colour[4] = {&set.rockColor, &set.snowColor,
                                                        &set.rockNormal, &set.snowNormal};
    const std::vector<std::uint8_t>* const maps[3] = {&set.mixMask, &set.rockParallax,
                                                      &set.snowParallax};
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(Files[m]);
        // 3 * 256 * 256 bytes, three for each texel.
        ASSERT_EQ(colour[m]->size(), 196608u);
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ((*colour[m])[3 * (256 * v + u) + k], channel(m, u, v, k))
                        << u << " " << v << " " << k;
    }
    // A map keeps one byte per texel, and the expected one is channel 0, the red of its picture.
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(Files[4 + m]);
        ASSERT_EQ(maps[m]->size(), 65536u);
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                ASSERT_EQ((*maps[m])[256 * v + u], channel(4 + m, u, v, 0)) << u << " " << v;
    }
    // The same rules on single texels: (0, 0) is the top-left pixel, the
    // second row from the top starts at byte 256, and the file's blue,
    // green, red order comes out as red, green, blue.
    const Bytes rock = readFile(scene.dir.path / Files[0]);
    // 54 bytes of headers, then rows of 3 * 256 = 768 bytes. The top row is stored last, after 255
    // others, and within a pixel red is at offset 2.
    const std::size_t topLeft = 54 + 255 * 768;
    EXPECT_EQ(set.rockColor[0], rock[topLeft + 2]);
    EXPECT_EQ(set.rockColor[2], rock[topLeft]);
    const Bytes mask = readFile(scene.dir.path / Files[4]);
    EXPECT_EQ(set.mixMask[256], mask[54 + 254 * 768 + 2]);
    // The last texel is the bottom right one. Its row is stored first, so its red byte is at 54 +
    // 765 + 2 = 821.
    EXPECT_EQ(set.rockColor[3 * 65535], rock[54 + 255 * 3 + 2]);
}

TEST(LoadTextureSet, WrongSizeIsRefusedWithItsLineAndStopsTheLoading) {
    struct Case {
        int file, width, height;
    };
    // The sizes miss in both directions, in the height alone and in the width alone, both too
    // small and too large.
    const Case cases[] = {{0, 100, 50},  {1, 256, 255}, {2, 255, 256}, {3, 512, 512},
                          {4, 256, 128}, {5, 257, 256}, {6, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Files[c.file]);
        SceneFolder scene;
        for (int f = 0; f < c.file; ++f) scene.write(f);
        scene.write(c.file, c.width, c.height);
        // The later files have a wrong size too. A loader that went on past the first bad file
        // could end with the line of one of these instead.
        for (int f = c.file + 1; f < 7; ++f) scene.write(f, 10, 10);
        const Loaded loaded = load(scene);
        EXPECT_FALSE(loaded.set);
        EXPECT_EQ(loaded.line, std::string(Files[c.file]) + " is " + std::to_string(c.width) +
                                   " x " + std::to_string(c.height) + " pixels, not 256 x 256!");
    }
}

TEST(LoadTextureSet, MissingFileStopsTheLoading) {
    for (int missing = 0; missing < 7; ++missing) {
        SCOPED_TRACE(Files[missing]);
        SceneFolder scene;
        for (int f = 0; f < missing; ++f) scene.write(f);
        // These would be refused for their size, so the expected line also shows that the missing
        // file was met first.
        for (int f = missing + 1; f < 7; ++f) scene.write(f, 10, 10);
        const Loaded loaded = load(scene);
        EXPECT_FALSE(loaded.set);
        EXPECT_EQ(loaded.line, "Couldn't open file " + std::string(Files[missing]) + "!");
    }
}

// One report follows the whole set: what earlier files said comes before the
// failure that ends the loading.
TEST(LoadTextureSet, WarningsOfEarlierFilesComeBeforeTheFailure) {
    SceneFolder scene;
    for (int f = 0; f < 7; ++f) scene.write(f);
    Bytes rock = readFile(scene.dir.path / Files[0]);
    // The headers and one row of 768 bytes stay. That is enough for a warning but not a failure,
    // so the loading goes on to the file removed below.
    rock.resize(54 + 768);  // the bottom row alone
    writeFile(scene.dir.path / Files[0], rock);
    std::filesystem::remove(scene.dir.path / Files[2]);
    ScopedCwd cwd(scene.dir.path);
    FileReport report;
    EXPECT_FALSE(loadTextureSet(::Scene{}, report));
    EXPECT_EQ(report.warnings,
              std::vector<std::string>{
                  "Warning: img/rock.bmp is cut short: " + std::to_string(255 * 768) +
                  " bytes of its pixel rows are missing (rows whole: 1 of "
                  "256); they read as white"});
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->line, "Couldn't open file img/rock_normal.bmp!");
}

Loaded loadFine(const SceneFolder& scene, int workers = 4) {
    // The pool outlives the call that borrows it by reference, since loadWith returns only after
    // the loader has finished.
    WorkerPool pool(workers);
    return loadWith(
        scene, [&](const ::Scene& s, FileReport& r) { return loadFineTextureSet(s, r, pool); });
}

// A fine scene's surfaces: any one size for all seven, PNG where there is
// one (here the mix mask), clamped at the edges.
TEST(LoadFineTextureSet, TakesAnySizeAndPngBesideBitmaps) {
    SceneFolder scene;
    for (int f = 0; f < 7; ++f) scene.write(f, 40, 24);
    std::vector<std::uint8_t> grey(40 * 24);
    // The pattern differs from the bitmap of the same name, which stays in the folder: its first
    // texel is 28, the PNG's is 0. Equal bytes below therefore mean that the PNG was taken.
    for (int v = 0; v < 24; ++v)
        for (int u = 0; u < 40; ++u)
            grey[40 * v + u] = static_cast<std::uint8_t>(u + 100 * (v & 1));
    ASSERT_TRUE(writeGreyPng8((scene.dir.path / "img/mix_mask.png").string(), grey, 40, 24));
    const Loaded loaded = loadFine(scene);
    EXPECT_EQ(loaded.line, "");
    ASSERT_TRUE(loaded.set);
    EXPECT_EQ(loaded.set->width, 40);
    EXPECT_EQ(loaded.set->height, 24);
    EXPECT_TRUE(loaded.set->clamp);
    EXPECT_EQ(loaded.set->mixMask, grey);
    // The last texel of a 40 x 24 image, with red 39 + 3 * 23 + 7 = 115.
    EXPECT_EQ(loaded.set->snowColor[3 * (40 * 23 + 39)], channel(1, 39, 23, 0));
}

TEST(LoadFineTextureSet, RefusesMixedAndOutOfRangeSizes) {
    struct Case {
        int file, width, height;
        std::string line;
    };
    // The first case breaks the lower limit of 16 by one. In the second both sides are in range,
    // but the height differs from that of the files before it.
    const Case cases[] = {
        {0, 15, 40,
         "Couldn't read img/rock: it is 15 x 40 pixels; surface images are 16 to "
         "8192 a side!"},
        {3, 40, 41, "img/snow_normal is 40 x 41 pixels, not 40 x 40!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SceneFolder scene;
        for (int f = 0; f < 7; ++f) scene.write(f, 40, 40);
        scene.write(c.file, c.width, c.height);
        const Loaded loaded = loadFine(scene);
        EXPECT_FALSE(loaded.set);
        EXPECT_EQ(loaded.line, c.line);
    }
}

// The files decode all at once, but what they say is told in their order:
// the warnings of the files before the first failure, then that failure, and
// nothing of the files after it.
TEST(LoadFineTextureSet, SeveralSpoiltFilesTellTheFirstInOrder) {
    // Missing has neither bitmap nor PNG. NoPng keeps its good bitmap and puts a text file with
    // the PNG's name beside it, which must fail rather than fall back to the bitmap.
    enum Spoil { Whole, Missing, CutShort, NoPng, WrongSize };
    const auto cutShortWarning = [](int file) {
        return "Warning: " + std::string(Files[file]) +
               " is cut short: " + std::to_string(39 * 120) +
               " bytes of its pixel rows are missing (rows whole: 1 of 40); they read as white";
    };
    struct Case {
        std::array<Spoil, 7> files;
        std::vector<int> warned;  // the files whose cut-short warning is told
        std::string line;
    };
    // In the second case file 1 warns and file 3 fails, so the warning of file 4 and the loss of
    // file 5 stay untold. In the last case the first file fails, which leaves no warning to tell.
    const Case cases[] = {
        {{Whole, Whole, Missing, Whole, Whole, WrongSize, Missing},
         {},
         "Couldn't open file img/rock_normal.bmp!"},
        {{Whole, CutShort, Whole, NoPng, CutShort, Missing, Whole},
         {1},
         "Couldn't read img/snow_normal.png: it is not a PNG file!"},
        {{CutShort, Whole, Whole, Whole, CutShort, WrongSize, NoPng},
         {0, 4},
         "img/rock_parallax is 40 x 41 pixels, not 40 x 40!"},
        {{Missing, CutShort, NoPng, Whole, Whole, Whole, Whole},
         {},
         "Couldn't open file img/rock.bmp!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SceneFolder scene;
        for (int f = 0; f < 7; ++f) {
            scene.write(f, 40, c.files[f] == WrongSize ? 41 : 40);
            const std::filesystem::path bmp = scene.dir.path / Files[f];
            if (c.files[f] == Missing) std::filesystem::remove(bmp);
            if (c.files[f] == CutShort) {
                Bytes cut = readFile(bmp);
                // A row is 3 * 40 = 120 bytes, so 39 * 120 = 4680 bytes are missing, as the
                // warning says.
                cut.resize(54 + 120);  // the bottom row alone
                writeFile(bmp, cut);
            }
            if (c.files[f] == NoPng)
                writeFile(std::filesystem::path(bmp).replace_extension(".png"),
                          Bytes{'n', 'o', 'n', 'e'});
        }
        ScopedCwd cwd(scene.dir.path);
        WorkerPool pool(4);
        FileReport report;
        EXPECT_FALSE(loadFineTextureSet(::Scene{}, report, pool));
        std::vector<std::string> warnings;
        for (const int f : c.warned) warnings.push_back(cutShortWarning(f));
        // Comparing the whole list checks the order and also that no warning of a file after the
        // failure slipped in.
        EXPECT_EQ(report.warnings, warnings);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->line, c.line);
    }
}

// Byte maps large enough to be split over threads come out the same as on one.
TEST(LoadFineTextureSet, LargeByteMapsAreTheSameOnAnyNumberOfThreads) {
    SceneFolder scene;
    for (int f = 0; f < 7; ++f) scene.write(f, 1000, 700);
    const Loaded one = loadFine(scene, 1);
    const Loaded many = loadFine(scene, 5);
    ASSERT_TRUE(one.set);
    ASSERT_TRUE(many.set);
    EXPECT_EQ(many.set->mixMask, one.set->mixMask);
    EXPECT_EQ(many.set->rockParallax, one.set->rockParallax);
    EXPECT_EQ(many.set->snowParallax, one.set->snowParallax);
    // Agreement between the two runs would not show an error they share, so three texels are also
    // held against the formula: the first, the end of row 350 and the last.
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{1000 * 350 + 999}, std::size_t{699999}})
        EXPECT_EQ(many.set->snowParallax[at],
                  channel(6, static_cast<int>(at % 1000), static_cast<int>(at / 1000), 0));
}

}  // namespace
