/*
 * Checks the bitmap reader and the height map reader built for 192 x 128 pictures, on files made
 * byte by byte. readCases builds a table of formats, cuts and bad headers, and one parameterized
 * test writes each to disk, reads it and compares image, size, failure line and hint or warning.
 * Expected images have the top row first and red, green, blue order, while plainBitmap24 takes its
 * rows bottom row first, so flipRows converts between the two. Height maps go the other way: their
 * row 0 is the bottom row.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "common/scene.h"
#include "tests/support/bitmap_builder.h"
#include "tests/support/test_support.h"

namespace {

// Deterministic picture bytes, never 255, so a byte taken from past the end
// of a file cannot pass for a real one.
Bytes picture(std::size_t width, std::size_t height, std::uint32_t seed = 1) {
    Bytes p(3 * width * height);
    std::uint32_t s = seed;
    for (auto& b : p) {
        s = s * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods; the remainder by 255 leaves 0 to 254. The unsigned product wraps by definition,
        // so a seed gives the same bytes on any platform.
        b = static_cast<std::uint8_t>((s >> 24) % 255);
    }
    return p;
}

// The same picture with its rows in the opposite order.
Bytes flipRows(const Bytes& p, std::size_t width) {
    const std::size_t row = 3 * width;
    Bytes out;
    // Tests before it decrements, so the unsigned index takes the values from the last row down to
    // 0 and then stops. Flipping twice gives the original back.
    for (std::size_t y = p.size() / row; y-- > 0;)
        out.insert(out.end(), p.begin() + row * y, p.begin() + row * (y + 1));
    return out;
}

// Takes the file by value, so one source file can serve several cases unchanged.
Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

Bytes withU32(Bytes file, std::size_t at, std::uint32_t v) {
    putU32(file, at, v);
    return file;
}

// A plain 54-byte header claiming width x rawHeight and nothing after it.
Bytes headerOnly(std::uint32_t width, std::uint32_t rawHeight) {
    Bytes file = plainBitmap24(1, 1, Bytes(3, 0));
    // Drops the one pixel row of the small file and keeps just the headers. The height goes in as
    // raw bits: a top-down height is passed as its two's complement, as in 0u - 65536u.
    file.resize(54);
    putU32(file, 18, width);
    putU32(file, 22, rawHeight);
    return file;
}

// The failure's line, or "" when there is none.
std::string lineOf(const FileReport& report) { return report.failure ? report.failure->line : ""; }

struct Captured {
    std::optional<Bytes> image;
    std::uint32_t width;
    std::uint32_t height;
    FileReport report;
};

// The reader hands everything it has to say back and prints nothing.
Captured readBitmap(const std::string& path) {
    // Width and height start at 7, so a reader that leaves them unset fails the size checks, which
    // expect 0 when the file cannot be opened or its header is not whole.
    Captured c{std::nullopt, 7, 7, {}};
    // These captures work on the process's output streams, so output through printf is caught too.
    // Both must be ended before returning, because a second capture of the same stream cannot
    // start while one is running.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.image = loadBitmap(path, c.width, c.height, c.report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return c;
}

struct ReadCase {
    std::string name;
    Bytes file;
    std::optional<Bytes> image;  // the image read, or nothing when refused
    std::uint32_t width;
    std::uint32_t height;
    std::string line;       // the failure's line on refusal
    // A case without a hint expects an empty hint on refusal, or no warnings at all when an image
    // is read.
    std::string hint = "";  // the failure's hint, or the warning about an image read
};

// Test listings show a case by its name, not by its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The path in these three helpers must match the one the parameterized test writes to and reads
// from.
std::string refusal(const std::string& reason) {
    return "Couldn't read img/case.bmp: " + reason + "!";
}
std::string depthHint(int bits) {
    return "img/case.bmp has " + std::to_string(bits) +
           " bits per pixel: save it as a 24-bit bitmap";
}
// The missing bytes include row padding, and a row counts as whole only when all of its bytes are
// there.
std::string cutHint(std::uint64_t missing, int whole, int rows) {
    return "Warning: img/case.bmp is cut short: " + std::to_string(missing) +
           " bytes of its pixel rows are missing (rows whole: " + std::to_string(whole) + " of " +
           std::to_string(rows) + "); they read as white";
}

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    auto image = [&](std::string name, Bytes file, Bytes expected, std::uint32_t w,
                     std::uint32_t h) {
        cases.push_back({std::move(name), std::move(file), std::move(expected), w, h, ""});
    };
    auto refused = [&](std::string name, Bytes file, std::string line, std::uint32_t w,
                       std::uint32_t h) {
        cases.push_back({std::move(name), std::move(file), std::nullopt, w, h, std::move(line)});
    };
    const Bytes p43 = picture(4, 3);
    const Bytes p33 = picture(3, 3);

    // Plain files: the writer-style helper lays rows bottom-up in file order.
    for (std::uint32_t w = 1; w <= 4; ++w) {
        // Widths 1 to 4 cover each possible padding: rows of 3, 6, 9 and 12 bytes take 1, 2, 3 and
        // 0 bytes more to reach a multiple of 4.
        const Bytes fileOrder = picture(w, 3, w);
        image("plain24_width" + std::to_string(w), plainBitmap24(w, 3, fileOrder),
              flipRows(fileOrder, w), w, 3);
    }
    // One format is changed step by step, so each case inherits the settings of those before it.
    // Moving or removing a step changes the cases that follow.
    BitmapFormat format;
    format.width = 4;
    format.height = 3;
    format.bitsPerPixel = 32;
    image("plain32", makeBitmap(format, p43), p43, 4, 3);
    format.compression = 3;
    image("bitfields_standard_masks", makeBitmap(format, p43), p43, 4, 3);
    // Masks are in the order red, green, blue. Here red is the first byte in the file, blue the
    // second and green the fourth, so a reader that assumed the usual order would mix up the
    // colours.
    format.masks = {0x000000FF, 0xFF000000, 0x0000FF00};
    image("bitfields_odd_byte_masks", makeBitmap(format, p43), p43, 4, 3);
    // With this larger header the masks lie inside it; after a 40-byte one they follow as 12 bytes
    // of their own.
    format.infoHeaderBytes = 124;
    format.masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
    image("bitfields_v5_header", makeBitmap(format, p43), p43, 4, 3);
    format.topDown = true;
    image("bitfields_v5_top_down", makeBitmap(format, p43), p43, 4, 3);
    // Masks in a big header mean nothing without bit-field compression.
    format.topDown = false;
    // The unusual masks from the last cases are kept, so a reader that wrongly applied them would
    // give other colours than p43.
    format.compression = 0;
    image("plain32_v5_masks_ignored", makeBitmap(format, p43), p43, 4, 3);

    BitmapFormat format24;
    format24.width = 3;
    format24.height = 3;
    // The rows start at 14 + 124 = 138 here and at 14 + 108 = 122 below, so a reader with a fixed
    // start of 54 would take header bytes for pixels.
    format24.infoHeaderBytes = 124;
    image("v5_header_rows_at_138", makeBitmap(format24, p33), p33, 3, 3);
    format24.infoHeaderBytes = 108;
    image("v4_header_rows_at_122", makeBitmap(format24, p33), p33, 3, 3);
    format24.infoHeaderBytes = 40;
    format24.topDown = true;
    image("top_down", makeBitmap(format24, p33), p33, 3, 3);
    format24.topDown = false;
    // 1024 bytes is a table of 256 colours of 4 bytes. The rows then start at 54 + 1024 = 1078,
    // which only the header's pixel offset tells.
    format24.gapBytes = 1024;
    image("colour_table_before_rows", makeBitmap(format24, p33), p33, 3, 3);

    // Refused depths keep their own line, with the header's size.
    BitmapFormat other = format24;
    other.bitsPerPixel = 8;
    refused("bits8", makeBitmap(other, {}), "Bitmap format 8 bits per pixel not supported!", 3, 3);
    // back() is the case just added, so a hint has to be set before the next case is pushed.
    cases.back().hint = depthHint(8);
    other.gapBytes = 0;
    other.bitsPerPixel = 16;
    other.compression = 3;
    other.masks = {0xF800, 0x07E0, 0x001F};
    refused("bits16_565", makeBitmap(other, {}), "Bitmap format 16 bits per pixel not supported!",
            3, 3);
    cases.back().hint = depthHint(16);
    // The depth must be judged before the compression: 8 bits with compression 1 still gets the
    // line about its depth, while 24 bits with compression 1, further down, gets the one about
    // compression.
    other.bitsPerPixel = 8;
    other.compression = 1;
    refused("rle8", makeBitmap(other, {}), "Bitmap format 8 bits per pixel not supported!", 3, 3);
    cases.back().hint = depthHint(8);
    other.bitsPerPixel = 4;
    other.compression = 2;
    refused("rle4", makeBitmap(other, {}), "Bitmap format 4 bits per pixel not supported!", 3, 3);
    cases.back().hint = depthHint(4);
    other.bitsPerPixel = 24;
    other.compression = 1;
    refused("rle_24", makeBitmap(other, p33), refusal("compression 1 is not supported"), 3, 3);
    // Bit fields are read with 32 bits per pixel, so the line for 24 bits names the combination
    // and not just the compression.
    other.compression = 3;
    refused("bitfields_24", makeBitmap(other, p33),
            refusal("compression 3 is not supported with 24 bits per pixel"), 3, 3);
    other.bitsPerPixel = 32;
    other.compression = 4;
    refused("jpeg_32", makeBitmap(other, p33), refusal("compression 4 is not supported"), 3, 3);

    // Copies the 4 x 3 format with 32 bits and the rows bottom-up. Each set of masks below breaks
    // the whole-byte rule differently: ten bits wide, empty, or eight bits wide but lying across
    // two bytes, as 0x00000FF0 does.
    BitmapFormat masks = format;
    masks.infoHeaderBytes = 40;
    masks.compression = 3;
    masks.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    refused("masks_10_bits", makeBitmap(masks, p43),
            refusal("the colour masks 0x3FF00000, 0x000FFC00, 0x000003FF are not whole bytes"), 4,
            3);
    masks.masks = {0x00FF0000, 0x0000FF00, 0};
    refused("mask_empty", makeBitmap(masks, p43),
            refusal("the colour masks 0x00FF0000, 0x0000FF00, 0x00000000 are not whole bytes"), 4,
            3);
    masks.masks = {0x00FF0000, 0x0000FF00, 0x00000FF0};
    refused("mask_across_bytes", makeBitmap(masks, p43),
            refusal("the colour masks 0x00FF0000, 0x0000FF00, 0x00000FF0 are not whole bytes"), 4,
            3);

    // Cut short in the header: nothing of it is trusted.
    const Bytes plain = plainBitmap24(2, 2, picture(2, 2));
    const std::string tooShort = refusal("the file is too short to hold its header");
    refused("empty_file", {}, tooShort, 0, 0);
    // 17 bytes end inside the information header's size field and 53 are one short of the plain
    // headers. The size is reported as 0 x 0, even though width and height are in the file at 53.
    refused("cut_at_17", cut(plain, 17), tooShort, 0, 0);
    refused("cut_at_53", cut(plain, 53), tooShort, 0, 0);
    format24.gapBytes = 0;
    format24.infoHeaderBytes = 124;
    // 100 bytes would hold a plain header, but this file declares one of 124 bytes, which ends at
    // 138.
    refused("v5_cut_at_100", cut(makeBitmap(format24, p33), 100), tooShort, 0, 0);
    masks.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // The 54 bytes of headers are whole, so 4 x 3 is reported, but the masks take bytes 54 to 65
    // and the cut at 60 leaves half of them.
    refused("masks_cut_off", cut(makeBitmap(masks, p43), 60), tooShort, 4, 3);
    // Other formats, and text, are told apart from a bitmap cut short.
    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0";
    const std::string notBitmap =
        refusal("the file is not a bitmap (it does not start with \"BM\")");
    // The length comes from sizeof, less the closing zero, because the text holds zero bytes at
    // which a string function would stop.
    refused("png", Bytes(png, png + sizeof png - 1), notBitmap, 0, 0);
    const std::string text = "landscape scene: see the README\n";
    refused("text", Bytes(text.begin(), text.end()), notBitmap, 0, 0);
    Bytes os2Array = plain;
    os2Array[1] = 'A';  // "BA": an OS/2 bitmap array
    refused("os2_array", os2Array, notBitmap, 0, 0);
    // A lone B may be the start of "BM", so it counts as a file too short and not as another
    // format.
    refused("one_byte", Bytes{'B'}, tooShort, 0, 0);
    refused("core_header_12", withU32(plain, 14, 12),
            refusal("an information header of 12 bytes is not supported"), 0, 0);

    // Cut short in the rows: every missing byte reads as 255. Rows of 2
    // pixels are 8 bytes; the file keeps the bottom row and 4 bytes more.
    const Bytes p22 = picture(2, 2);
    const Bytes plain22 = plainBitmap24(2, 2, flipRows(p22, 2));
    Bytes partial = p22;
    partial[3] = 255;  // top row, pixel 1: only its blue byte is in the file
    partial[4] = 255;
    // Of the top row's 8 bytes 4 are kept: blue, green and red of pixel 0 and the blue of pixel 1.
    // The other 4 are that pixel's green and red and 2 of padding, all counted as missing, with 1
    // of 2 rows whole.
    image("cut_in_rows", cut(plain22, 54 + 8 + 4), partial, 2, 2);
    cases.back().hint = cutHint(4, 1, 2);
    image("cut_after_header", cut(plain22, 54), Bytes(12, 255), 2, 2);
    cases.back().hint = cutHint(16, 0, 2);

    refused("width_0", headerOnly(0, 2), refusal("a size of 0 x 2 has no pixels"), 0, 2);
    refused("height_0", headerOnly(2, 0), refusal("a size of 2 x 0 has no pixels"), 2, 0);
    refused("huge_65535_square", headerOnly(65535, 65535),
            refusal("a size of 65535 x 65535 is too large"), 65535, 65535);
    refused("huge_width", headerOnly(65536, 1), refusal("a size of 65536 x 1 is too large"), 65536,
            1);
    // A height of -65536, stored as 0xFFFF0000, means rows from the top; the message must give its
    // magnitude.
    refused("huge_height_top_down", headerOnly(1, 0u - 65536u),
            refusal("a size of 1 x 65536 is too large"), 1, 65536);
    // Both sides are below 65536, yet the pixels would take 3 * 16384 * 8192 = 402653184 bytes, so
    // here it is the product that is too large.
    refused("huge_pixel_bytes", headerOnly(16384, 8192),
            refusal("a size of 16384 x 8192 is too large"), 16384, 8192);
    // The width has no sign to drop: the bits of -1 are reported as 4294967295.
    refused("negative_width", headerOnly(0xFFFFFFFF, 1),
            refusal("a size of 4294967295 x 1 is too large"), 0xFFFFFFFF, 1);
    // The magnitude of this height does not fit in a signed 32-bit number, so a reader that
    // negated it as one would overflow.
    refused("most_negative_height", headerOnly(1, 0x80000000),
            refusal("a size of 1 x 2147483648 is too large"), 1, 0x80000000);
    // The largest width accepted, and all of its row is missing. 3 * 65535 = 196605 bytes need 3
    // of padding to reach 196608, which is why the hint adds 3.
    image("widest_allowed", headerOnly(65535, 1), Bytes(3 * 65535, 255), 65535, 1);
    cases.back().hint = cutHint(3 * 65535 + 3, 0, 1);

    // The file is 54 + 2 * 8 = 70 bytes long, so 71 is past its end. Byte 10 is where the header
    // keeps the pixel offset.
    refused("offset_outside", withU32(plain22, 10, 71),
            refusal("the pixel offset 71 lies outside the file"), 2, 2);
    refused("offset_in_header", withU32(plain22, 10, 53),
            refusal("the pixel offset 53 lies inside the header"), 2, 2);
    // 54 would be a valid start without bit fields, but here the masks follow the header and end
    // at 66.
    refused("offset_on_masks", withU32(makeBitmap(masks, p43), 10, 54),
            refusal("the pixel offset 54 lies inside the header"), 4, 3);
    return cases;
}

class ReadVariant : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadVariant, GivesTheImageOrOneLine) {
    const ReadCase& c = GetParam();
    TempDir dir;
    ScopedCwd cwd(dir.path);
    writeFile("img/case.bmp", c.file);
    const Captured got = readBitmap("img/case.bmp");
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    // An image may come with one warning but no failure; a refusal must come without an image or
    // warnings. The size is compared in both cases, since a refused file with a readable header
    // still reports it.
    if (c.image) {
        EXPECT_FALSE(got.report.failure.has_value()) << lineOf(got.report);
        EXPECT_EQ(got.report.warnings,
                  c.hint.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.hint});
        // An ASSERT, because the next line dereferences the image; after an EXPECT the test would
        // carry on into an empty optional.
        ASSERT_TRUE(got.image.has_value());
        EXPECT_EQ(*got.image, *c.image);
    } else {
        ASSERT_TRUE(got.report.failure.has_value());
        EXPECT_EQ(got.report.failure->line, c.line);
        EXPECT_EQ(got.report.failure->hint, c.hint);
        EXPECT_TRUE(got.report.warnings.empty());
        EXPECT_FALSE(got.image.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, ReadVariant, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // The name becomes part of the test's name, so case names must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(LoadBitmap, PlainPixelIsBlueGreenRedOnDisk) {
    TempDir dir;
    // The smallest picture, with its bytes set by hand, pins the channel order without relying on
    // the pictures that the other tests generate.
    Bytes file = plainBitmap24(1, 1, {0, 0, 0});
    file[54] = 1;  // blue
    file[55] = 2;  // green
    file[56] = 3;  // red
    writeFile(dir.path / "one.bmp", file);
    const Captured got = readBitmap((dir.path / "one.bmp").string());
    ASSERT_TRUE(got.image.has_value());
    EXPECT_EQ(*got.image, (Bytes{3, 2, 1}));
}

TEST(LoadBitmap, PaddingBytesAreSkippedWhateverTheyHold) {
    TempDir dir;
    const Bytes fileOrder = picture(3, 2);
    Bytes file = plainBitmap24(3, 2, fileOrder);
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t k = 9; k < 12; ++k) file[54 + 12 * row + k] = 0xEE;
    writeFile(dir.path / "pad.bmp", file);
    const Captured got = readBitmap((dir.path / "pad.bmp").string());
    ASSERT_TRUE(got.image.has_value());
    EXPECT_EQ(*got.image, flipRows(fileOrder, 3));
}

TEST(LoadBitmap, BuilderMatchesThePlainLayout) {
    // The variant table trusts makeBitmap; tie it to the independent helper.
    for (std::uint32_t w = 1; w <= 5; ++w) {
        const Bytes p = picture(w, 2, w);
        BitmapFormat format;
        format.width = w;
        format.height = 2;
        // makeBitmap takes the picture top row first and plainBitmap24 in file order, hence the
        // flip. Widths 1 to 5 cover each padding length, and the whole files are compared, headers
        // included.
        EXPECT_EQ(makeBitmap(format, p), plainBitmap24(w, 2, flipRows(p, w))) << "width " << w;
    }
}

TEST(LoadBitmap, MissingFileOrFolderCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir.path / "folder.bmp");
    ScopedCwd cwd(dir.path);
    for (const std::string path : {"img/none.bmp", "folder.bmp"}) {
        const Captured got = readBitmap(path);
        EXPECT_EQ(lineOf(got.report), "Couldn't open file " + path + "!");
        EXPECT_FALSE(got.image.has_value());
        // The sizes must be overwritten with 0; readBitmap had set them to 7.
        EXPECT_EQ(got.width, 0u);
        EXPECT_EQ(got.height, 0u);
    }
}

// Height maps: cell (x, y) at 192 * y + x, row 0 the bottom row.
Bytes heights(std::uint32_t seed) {
    Bytes h(192 * 128);
    std::uint32_t s = seed;
    for (auto& b : h) {
        s = s * 1664525u + 1013904223u;
        // Heights stay at 254 or below, so the 255 given for missing bytes cannot be mistaken for
        // a height from the file.
        b = static_cast<std::uint8_t>((s >> 24) % 255);
    }
    return h;
}

// A picture (top row first) whose blue bytes are the heights and whose red
// and green bytes differ from them.
Bytes heightPicture(const Bytes& h) {
    Bytes p(3 * h.size());
    for (std::size_t y = 0; y < 128; ++y)
        for (std::size_t x = 0; x < 192; ++x) {
            const std::uint8_t v = h[192 * y + x];
            // Turns the rows over: cell (0, 0) goes to picture row 127, the bottom one, at byte 3
            // * 192 * 127 = 73152.
            std::uint8_t* px = &p[3 * (192 * (127 - y) + x)];
            // Neither the exclusive or with 0x5A nor the addition of 77, wrapped to a byte, can
            // give v back, so a map made from red or green fails in each cell.
            px[0] = static_cast<std::uint8_t>(v ^ 0x5A);
            px[1] = static_cast<std::uint8_t>(v + 77);
            px[2] = v;
        }
    return p;
}

struct MapRead {
    std::optional<HeightMap> map;
    FileReport report;
};

MapRead readMap(const std::string& path) {
    MapRead r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.map = loadHeightMap(path, "", r.report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return r;
}

TEST(LoadHeightMap, CellsAreTheBlueBytesInStoredRowOrder) {
    TempDir dir;
    const Bytes h = heights(3);
    const Bytes p = heightPicture(h);
    // The flip turns the picture, which has its top row first, into the file's order, so the cells
    // of row 0 are the first pixels after the header.
    writeFile(dir.path / "malli.bmp", plainBitmap24(192, 128, flipRows(p, 192)));
    ScopedCwd cwd(dir.path);
    const MapRead r = readMap("malli.bmp");
    EXPECT_FALSE(r.report.failure.has_value());
    EXPECT_TRUE(r.report.warnings.empty());
    ASSERT_TRUE(r.map.has_value());
    EXPECT_EQ(*r.map, h);
    // Cell (0, 0) is the blue byte of the first stored pixel.
    EXPECT_EQ((*r.map)[0], readFile("malli.bmp")[54]);
    // The shorter overload, given the path held by a default Scene, must give the same map.
    EXPECT_EQ(loadHeightMap(Scene{}.classicHeightMap), r.map);
}

TEST(LoadHeightMap, RealWorldVariantsGiveTheSameHeights) {
    const Bytes h = heights(4);
    const Bytes p = heightPicture(h);
    struct Variant {
        const char* name;
        std::uint32_t infoHeaderBytes;
        std::uint16_t bits;
        std::uint32_t compression;
        bool topDown;
        std::array<std::uint32_t, 3> masks;
    };
    const std::array<std::uint32_t, 3> standard{0x00FF0000, 0x0000FF00, 0x000000FF};
    // The stored row order, header size and byte order differ, but each file is made from the same
    // picture, so the heights must come out the same. The last one combines all three: a large
    // header, top-down rows and unusual masks.
    const Variant variants[] = {
        {"v5 header", 124, 24, 0, false, standard},
        {"v4 header", 108, 24, 0, false, standard},
        {"top-down", 40, 24, 0, true, standard},
        {"32-bit", 40, 32, 0, false, standard},
        {"32-bit bit fields", 40, 32, 3, false, {0x0000FF00, 0xFF000000, 0x00FF0000}},
        {"32-bit v5 top-down bit fields", 124, 32, 3, true, {0xFF000000, 0x00FF0000, 0x0000FF00}},
    };
    TempDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        BitmapFormat format;
        format.width = 192;
        format.height = 128;
        format.infoHeaderBytes = v.infoHeaderBytes;
        format.bitsPerPixel = v.bits;
        format.compression = v.compression;
        format.topDown = v.topDown;
        format.masks = v.masks;
        writeFile(dir.path / "malli.bmp", makeBitmap(format, p));
        const MapRead r = readMap((dir.path / "malli.bmp").string());
        EXPECT_FALSE(r.report.failure.has_value()) << lineOf(r.report);
        ASSERT_TRUE(r.map.has_value());
        EXPECT_EQ(*r.map, h);
    }
}

TEST(LoadHeightMap, FileCutAfterTheFirstRowGives255Elsewhere) {
    TempDir dir;
    const Bytes h = heights(5);
    Bytes file = plainBitmap24(192, 128, flipRows(heightPicture(h), 192));
    // A row is 3 * 192 = 576 bytes and needs no padding, so exactly one is kept. The warning must
    // count the other 127 as 127 * 576 = 73152 bytes.
    file.resize(54 + 576);
    writeFile(dir.path / "malli.bmp", file);
    ScopedCwd cwd(dir.path);
    const MapRead r = readMap("malli.bmp");
    EXPECT_FALSE(r.report.failure.has_value());
    EXPECT_EQ(r.report.warnings,
              std::vector<std::string>{
                  "Warning: malli.bmp is cut short: " + std::to_string(127 * 576) +
                  " bytes of its pixel rows are missing (rows whole: 1 of 128); they read as "
                  "white"});
    ASSERT_TRUE(r.map.has_value());
    // The first stored row is the bottom one, so cells 0 to 191 are real heights and the rest read
    // as 255.
    for (std::size_t i = 0; i < r.map->size(); ++i)
        ASSERT_EQ((*r.map)[i], i < 192 ? h[i] : 255) << "cell " << i;
}

TEST(LoadHeightMap, RefusalsNameTheFile) {
    TempDir dir;
    ScopedCwd cwd(dir.path);
    EXPECT_EQ(lineOf(readMap("malli.bmp").report), "Couldn't open malli.bmp!");

    struct Refusal {
        BitmapFormat format;
        std::string line;
    };
    // Each format is copied from the one before and changed in a few fields. grey and rle have the
    // right 192 x 128 size, so their refusals come from depth and compression alone, and rle goes
    // back to 24 bits because the depth line would otherwise win.
    BitmapFormat wrongSize;
    wrongSize.width = 191;
    wrongSize.height = 128;
    BitmapFormat tall = wrongSize;
    tall.width = 192;
    tall.height = 129;
    BitmapFormat grey = tall;
    grey.height = 128;
    grey.bitsPerPixel = 8;
    grey.gapBytes = 1024;
    BitmapFormat rle = grey;
    rle.bitsPerPixel = 24;
    rle.compression = 1;
    const Refusal refusals[] = {
        {wrongSize, "Couldn't read malli.bmp: the height map is 191 x 128 pixels, not 192 x 128!"},
        {tall, "Couldn't read malli.bmp: the height map is 192 x 129 pixels, not 192 x 128!"},
        {grey, "Bitmap format 8 bits per pixel not supported!"},
        {rle, "Couldn't read malli.bmp: compression 1 is not supported!"},
    };
    for (const Refusal& f : refusals) {
        // The same file name is written again for each refusal, so each pass reads the file made
        // for it.
        writeFile("malli.bmp", makeBitmap(f.format, picture(f.format.width, f.format.height)));
        const MapRead r = readMap("malli.bmp");
        EXPECT_EQ(lineOf(r.report), f.line);
        EXPECT_FALSE(r.map.has_value());
    }
}

}  // namespace
