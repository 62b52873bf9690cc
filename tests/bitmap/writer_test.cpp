#include <gtest/gtest.h>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#define LANDSCAPE_HAS_FILE_SIZE_LIMIT 1
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t u16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

Bytes picture(std::size_t width, std::size_t height) {
    Bytes p(3 * width * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    return p;
}

struct Saved {
    bool ok;
    std::string out;
};

Saved save(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
    testing::internal::CaptureStdout();
    const bool ok = saveBitmap(pixels, width, height);
    return {ok, testing::internal::GetCapturedStdout()};
}

class SaveBitmap : public testing::Test {
  protected:
    TempDir dir;
    ScopedCwd cwd{dir.path};
};

TEST_F(SaveBitmap, FullPictureHeader) {
    writeFile("teos.bmp", Bytes(800000, 9));  // an older, larger file is replaced
    const Bytes pixels = picture(600, 400);
    const Saved s = save(pixels, 600, 400);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.out, "");
    const Bytes file = readFile("teos.bmp");
    ASSERT_EQ(file.size(), 720054u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(file, 2), 720054u);
    EXPECT_EQ(u32(file, 6), 0u);
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(u32(file, 18), 600u);
    EXPECT_EQ(u32(file, 22), 400u);
    EXPECT_EQ(u16(file, 26), 1u);
    EXPECT_EQ(u16(file, 28), 24u);
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), 720000u);
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32(file, at), 0u) << "offset " << at;
    // Buffer row 0 comes first, each pixel as blue, green, red.
    EXPECT_EQ(file[54], pixels[2]);
    EXPECT_EQ(file[55], pixels[1]);
    EXPECT_EQ(file[56], pixels[0]);
    const std::size_t last = 3 * (600 * 400 - 1);
    EXPECT_EQ(file[720051], pixels[last + 2]);
    EXPECT_EQ(file[720053], pixels[last]);
}

TEST_F(SaveBitmap, RowsArePaddedWithWidthMod4ZeroBytes) {
    for (std::uint16_t w = 1; w <= 4; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        const Bytes pixels = picture(w, 3);
        ASSERT_TRUE(save(pixels, w, 3).ok);
        const Bytes file = readFile("teos.bmp");
        const std::size_t row = 3 * w + w % 4;
        ASSERT_EQ(file.size(), 54 + 3 * row);
        EXPECT_EQ(u32(file, 2), file.size());
        EXPECT_EQ(u32(file, 34), 3 * row);
        for (std::size_t y = 0; y < 3; ++y) {
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(file[54 + row * y + 3 * x + k], pixels[3 * (w * y + x) + 2 - k]);
            for (std::size_t k = 3 * w; k < row; ++k) EXPECT_EQ(file[54 + row * y + k], 0);
        }
        EXPECT_EQ(file, plainBitmap24(w, 3, pixels));
    }
}

TEST_F(SaveBitmap, ReadBackGivesTheRowsReversed) {
    const Bytes pixels = picture(5, 4);
    ASSERT_TRUE(save(pixels, 5, 4).ok);
    std::uint32_t w = 0, h = 0;
    const auto back = loadBitmap("teos.bmp", w, h);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 4u);
    for (std::size_t y = 0; y < 4; ++y)
        EXPECT_TRUE(std::equal(back->begin() + 15 * y, back->begin() + 15 * (y + 1),
                               pixels.begin() + 15 * (3 - y)))
            << "row " << y;
}

TEST_F(SaveBitmap, FolderInThePlaceCannotBeCreated) {
    fs::create_directory("teos.bmp");
    const Saved s = save(picture(2, 2), 2, 2);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.out, "Couldn't create teos.bmp!\n");
    EXPECT_TRUE(fs::is_directory("teos.bmp"));
}

TEST_F(SaveBitmap, FullDiskIsAFailedWrite) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full to stand for a full disk";
    fs::create_symlink("/dev/full", "teos.bmp");
    const Saved s = save(picture(600, 400), 600, 400);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.out, "Couldn't write teos.bmp!\n");
    EXPECT_TRUE(fs::is_symlink("teos.bmp"));  // the link is not ours to remove
    // Even a picture small enough to sit in the stream's buffer until close.
    const Saved tiny = save(picture(1, 1), 1, 1);
    EXPECT_FALSE(tiny.ok);
    EXPECT_EQ(tiny.out, "Couldn't write teos.bmp!\n");
}

TEST_F(SaveBitmap, PartialFileIsRemoved) {
#if !defined(LANDSCAPE_HAS_FILE_SIZE_LIMIT)
    GTEST_SKIP() << "this system has no per-process file-size limit to make a write fail part way";
#else
    // A file-size limit makes the write fail part way through a regular file.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Saved s = save(picture(600, 400), 600, 400);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.out, "Couldn't write teos.bmp!\n");
    EXPECT_FALSE(fs::exists("teos.bmp"));
#endif
}

// A picture saved over an older file is exactly what a fresh save writes,
// whether the older one was longer or shorter.
TEST_F(SaveBitmap, OverAnOlderFileGivesTheFreshFile) {
    const Bytes pixels = picture(3, 2);
    ASSERT_TRUE(save(pixels, 3, 2).ok);
    const Bytes fresh = readFile("teos.bmp");
    for (const std::size_t older : {std::size_t{5}, std::size_t{100000}}) {
        SCOPED_TRACE(older);
        writeFile("teos.bmp", Bytes(older, 0xAA));
        const Saved s = save(pixels, 3, 2);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(readFile("teos.bmp"), fresh);
    }
}

}  // namespace
