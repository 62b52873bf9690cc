// Pictures of other sizes and views as a user makes them: the built programs
// in a scratch folder, their pictures read back and compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // top row first
};

Picture readPicture(const fs::path& path) {
    Picture p;
    CoutCapture quiet;
    std::optional<std::vector<std::uint8_t>> rgb = loadBitmap(path.string(), p.width, p.height);
    if (rgb) p.rgb = std::move(*rgb);
    return p;
}

bool emulated() { return std::getenv("LANDSCAPE_TEST_EMULATED") != nullptr; }

void makeSeedScene(const fs::path& dir, int seed) {
    const RunResult made =
        runProgram(scenegenBinary(), dir, {"--out", dir.string(), "--seed", std::to_string(seed)});
    ASSERT_EQ(made.status, 0) << made.errors;
}

RunResult render(const fs::path& dir, const std::vector<std::string>& args) {
    return runProgram(landscapeBinary(), dir, args);
}

// The scene rendered by the literal route and by the all-cores one with the
// same settings, into literal.EXT and fast.EXT.
struct TwoRoutes {
    RunResult literal, fast;
};
TwoRoutes renderBothRoutes(const fs::path& dir, const std::vector<std::string>& view,
                           const std::string& ending) {
    std::vector<std::string> literal = view, fast = view;
    literal.insert(literal.end(), {"--literal", "--out", "literal" + ending});
    fast.insert(fast.end(), {"--out", "fast" + ending});
    return {render(dir, literal), render(dir, fast)};
}

// The same scene five times larger, box-filtered down, looks like the
// classic picture: the effects keep their reach at any size.
TEST(Views, ALargePictureLooksLikeTheClassicOne) {
    if (emulated()) GTEST_SKIP() << "a 3000 x 2000 picture takes too long under an emulator";
    TempDir dir;
    makeSeedScene(dir.path, 7);
    ASSERT_EQ(render(dir.path, {}).status, 0);
    ASSERT_EQ(render(dir.path, {"--size", "3000x2000", "--out", "large.bmp"}).status, 0);
    const Picture small = readPicture(dir.path / "teos.bmp");
    const Picture large = readPicture(dir.path / "large.bmp");
    ASSERT_EQ(small.width, 600u);
    ASSERT_EQ(large.width, 3000u);
    ASSERT_EQ(large.height, 2000u);

    double difference[3] = {0, 0, 0};
    std::vector<double> a, b;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            double mean[3] = {0, 0, 0};
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    for (int k = 0; k < 3; ++k)
                        mean[k] += large.rgb[3 * (3000 * (5 * y + j) + 5 * x + i) + k] / 25.0;
            const std::uint8_t* s = &small.rgb[3 * (600 * y + x)];
            for (int k = 0; k < 3; ++k) difference[k] += std::abs(mean[k] - s[k]);
            a.push_back(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2]);
            b.push_back(0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2]);
        }
    for (double& d : difference) {
        d /= 240000.0;
        EXPECT_LE(d, 10.0);
    }
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    const double correlation = sab / std::sqrt(saa * sbb);
    EXPECT_GE(correlation, 0.95);
    RecordProperty("mean_difference_red", std::to_string(difference[0]));
    RecordProperty("luminance_correlation", std::to_string(correlation));
}

// --literal renders the same bytes as the all-cores route, at another size,
// from a free view and under another sun.
TEST(Views, TheLiteralRouteGivesTheSamePicture) {
    TempDir dir;
    makeSeedScene(dir.path, 3);
    const std::vector<std::string> view = {"--size",    "150x90", "--eye", "40",  "30",    "170",
                                           "--look-at", "120",    "5",     "50",  "--fov", "65",
                                           "--sun",     "1",      "0.4",   "-0.3"};
    const auto [a, b] = renderBothRoutes(dir.path, view, ".bmp");
    ASSERT_EQ(a.status, 0) << a.errors;
    ASSERT_EQ(b.status, 0) << b.errors;
    std::string named = b.output;
    named.replace(named.find("fast.bmp"), 8, "literal.bmp");
    EXPECT_EQ(a.output, named);
    EXPECT_EQ(readFile(dir.path / "literal.bmp"), readFile(dir.path / "fast.bmp"));
}

// view.txt sets the view, the command line wins over it, and the picture
// names itself on the console.
TEST(Views, ViewFileAndCommandLine) {
    TempDir dir;
    makeSeedScene(dir.path, 2);
    const std::string text = "# a low view\neye = 96 20 160\nlook_at = 96 8 40\nsize = 96x64\n";
    writeFile(dir.path / "view.txt", Bytes(text.begin(), text.end()));
    const RunResult fromFile = render(dir.path, {"--out", "file.bmp"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.errors;
    EXPECT_NE(fromFile.output.find("It's done. Result saved in file.bmp\n"), std::string::npos);
    EXPECT_EQ(readPicture(dir.path / "file.bmp").width, 96u);
    const RunResult wider = render(dir.path, {"--size", "120x64", "--out", "wide.bmp"});
    ASSERT_EQ(wider.status, 0);
    EXPECT_EQ(readPicture(dir.path / "wide.bmp").width, 120u);
}

// A bad setting: one line on standard error naming it, exit status 1, nothing
// on standard output and no picture.
TEST(Views, BadSettingsRenderNothing) {
    TempDir dir;
    makeSeedScene(dir.path, 2);
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"--size", "8x8"}, "--size"},       {{"--fov", "180"}, "--fov"},
        {{"--sun", "0", "0", "0"}, "--sun"}, {{"--eye", "1", "2", "x"}, "--eye"},
        {{"--out", "picture.jpg"}, "--out"}, {{"--eye", "97.5", "0", "80"}, "eye"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const RunResult run = render(dir.path, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
    }
}

// A fine scene from scenegen: malli.png and PNG surfaces, rendered the same
// by both routes from the classic plane and from a view of its own; a
// classic height map beside it is left unread, and said so.
TEST(Views, AFineSceneRendersTheSameByBothRoutes) {
    TempDir dir;
    const RunResult made = runProgram(scenegenBinary(), dir.path,
                                      {"--out", dir.path.string(), "--seed", "4", "--map-size",
                                       "300x200", "--image-size", "120x80"});
    ASSERT_EQ(made.status, 0) << made.errors;
    ASSERT_TRUE(fs::exists(dir.path / "malli.png"));
    const std::vector<std::vector<std::string>> views = {
        {"--size", "120x80"},
        {"--size", "96x96", "--eye", "150", "25", "140", "--look-at", "80", "6", "50"},
    };
    for (const auto& view : views) {
        const auto [a, b] = renderBothRoutes(dir.path, view, ".png");
        ASSERT_EQ(a.status, 0) << a.errors;
        ASSERT_EQ(b.status, 0) << b.errors;
        EXPECT_NE(b.output.find("     Created 121002 polygons\n"), std::string::npos);
        EXPECT_EQ(readFile(dir.path / "literal.png"), readFile(dir.path / "fast.png"));
    }
    writeFile(dir.path / "malli.bmp", readFile(dir.path / "literal.png"));
    const RunResult both = render(dir.path, {"--size", "32x32", "--out", "both.bmp"});
    EXPECT_EQ(both.status, 0);
    EXPECT_NE(both.errors.find("Using malli.png; malli.bmp is left unread"), std::string::npos)
        << both.errors;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LANDSCAPE_VIEWS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LANDSCAPE_VIEWS_TEST_SANITIZED 1
#endif

// A scene beyond the memory the run may use is refused before it is built,
// its size and need named: no allocation failure, no picture.
TEST(Views, AScenePastTheMemoryLimitIsRefused) {
#if defined(LANDSCAPE_VIEWS_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    if (noAddressSpaceLimit()) GTEST_SKIP() << noAddressSpaceLimit();
    TempDir dir;
    const RunResult made = runProgram(scenegenBinary(), dir.path,
                                      {"--out", dir.path.string(), "--seed", "4", "--map-size",
                                       "1200x800", "--image-size", "64x64"});
    ASSERT_EQ(made.status, 0) << made.errors;
    const RunResult run =
        runProgram("/bin/sh", dir.path,
                   {"-c", "ulimit -v 300000 && exec \"$0\" --size 8000x6000", landscapeBinary()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Loading the source image and bitmaps\n");
    EXPECT_NE(run.errors.find("This scene needs about"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("a map of 1200 x 800 samples, 1924002 polygons, a picture of "
                              "8000 x 6000"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(fs::exists(dir.path / "teos.bmp"));
#endif
}

}  // namespace
