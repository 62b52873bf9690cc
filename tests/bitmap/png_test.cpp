/*
 * Checks the PNG readers and writers through real files in a temporary working directory. Input
 * comes from the writers under test, for round trips, or from makePng, whose known layout lets a
 * test damage a chosen byte. loadGrey and loadRgb wrap the two readers: they capture what is
 * printed, check through lineOf that the report and the image agree, and hand back the image with
 * the failure's line. The tests then compare samples exactly and messages word for word, or by
 * their start where the rest is left open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bitmap/png.h"
#include "tests/bitmap/png_builder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class Png : public testing::Test {
  protected:
    // Must be declared before cwd, which is built from its path; members are destroyed in reverse,
    // so cwd goes first.
    TempDir dir;
    ScopedCwd cwd{dir.path};
};

// Samples that show a swapped byte, a lost high byte or a shifted row.
std::vector<std::uint16_t> samples16(int width, int height) {
    std::vector<std::uint16_t> s(static_cast<std::size_t>(width) * height);
    // The factor is odd, so the values do not repeat within 65536 samples, and both bytes vary:
    // sample 1 is 40504, or 0x9E38. The two ends are then set to the extremes of the range.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>(i * 40503u + 1);
    s.front() = 0;
    s.back() = 65535;
    return s;
}

Bytes pattern(std::size_t n, unsigned step = 37) {
    Bytes b(n);
    // Without the i / 5 term the bytes would repeat after 256, and a row shifted by that much
    // would go unseen. Byte 5 is 5 * 37 + 1 = 186 with the default step.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * step + i / 5);
    return b;
}

// The failure's line, or "" when there is none; the readers give a failure
// exactly when they give no image, and print nothing.
template <class Image>
std::string lineOf(const FileReport& report, const std::optional<Image>& image,
                   const std::string& printed) {
    EXPECT_EQ(printed, "");
    // Catches a reader that gives both an image and a failure, or neither.
    EXPECT_EQ(report.failure.has_value(), !image.has_value());
    EXPECT_TRUE(report.warnings.empty());
    return report.failure ? report.failure->line : "";
}

struct Loaded {
    std::optional<GreyImage> image;
    std::string line;
};

Loaded loadGrey(const std::string& path) {
    // Set up before the reader runs, so that anything it prints is in the text handed to lineOf.
    CoutCapture capture;
    FileReport report;
    Loaded l{loadGreyPng(path, report), {}};
    l.line = lineOf(report, l.image, capture.text.str());
    return l;
}

struct LoadedRgb {
    std::optional<Bytes> image;
    // 7 is a size no test expects, so a reader that leaves width and height untouched is noticed;
    // a file that cannot be opened must set both to 0.
    std::uint32_t width = 7;
    std::uint32_t height = 7;
    std::string line;
};

LoadedRgb loadRgb(const std::string& path) {
    CoutCapture capture;
    LoadedRgb l;
    FileReport report;
    l.image = loadPngRgb(path, l.width, l.height, report);
    l.line = lineOf(report, l.image, capture.text.str());
    return l;
}

TEST_F(Png, Grey16WrittenReadsBackExactly) {
    // Sizes with one row, one column and rows long enough for every filter.
    for (const auto& [w, h] : {std::pair{2, 2}, {7, 3}, {1, 5}, {300, 41}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::vector<std::uint16_t> samples = samples16(w, h);
        ASSERT_TRUE(writeGreyPng16("malli.png", samples, w, h));
        const Bytes file = readFile("malli.png");
        // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4). Its data
        // starts at 16 with width and height, which puts the bit depth at 24 and the colour type
        // at 25.
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(file[24], 16) << "bit depth";
        EXPECT_EQ(file[25], 0) << "colour type: grey";
        EXPECT_TRUE(pngChunksValid(file));
        // The 1 x 5 file stops here, as the grey reader refuses so narrow a picture; its writing
        // has been checked by now.
        if (w < MinGreySide || h < MinGreySide) continue;  // written, but no height map
        const Loaded l = loadGrey("malli.png");
        ASSERT_TRUE(l.image) << l.line;
        EXPECT_EQ(l.line, "");
        EXPECT_EQ(l.image->width, w);
        EXPECT_EQ(l.image->height, h);
        EXPECT_EQ(l.image->bits, 16);
        EXPECT_EQ(l.image->samples, samples);
    }
}

TEST_F(Png, GreyFilesReadAsStored) {
    // 3 x 2, top row first; grey and alpha loses its alpha.
    const Bytes grey8{0, 1, 255, 128, 7, 200};
    const Bytes greyAlpha8{0, 9, 1, 9, 255, 9, 128, 0, 7, 0, 200, 255};
    // Sample bytes are high first: 0x12, 0x34 is 0x1234. The pairs 0, 1 and 1, 0 must come out as
    // 1 and 0x100, which a swap of bytes would exchange.
    const Bytes grey16{0x12, 0x34, 0, 0, 0xFF, 0xFF, 0, 1, 1, 0, 0xAB, 0xCD};
    const Bytes greyAlpha16{0x12, 0x34, 1, 2, 0, 0, 3, 4, 0xFF, 0xFF, 5, 6,
                            0,    1,    7, 8, 1, 0, 9, 9, 0xAB, 0xCD, 0, 0};
    struct Case {
        const char* name;
        int colourType;
        int bits;
        const Bytes& rows;
        std::vector<std::uint16_t> samples;
    };
    const Case cases[] = {
        {"grey 8", 0, 8, grey8, {0, 1, 255, 128, 7, 200}},
        {"grey and alpha 8", 4, 8, greyAlpha8, {0, 1, 255, 128, 7, 200}},
        {"grey 16", 0, 16, grey16, {0x1234, 0, 0xFFFF, 1, 0x100, 0xABCD}},
        {"grey and alpha 16", 4, 16, greyAlpha16, {0x1234, 0, 0xFFFF, 1, 0x100, 0xABCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("malli.png", makePng({3, 2, c.bits, c.colourType, {}}, c.rows));
        const Loaded l = loadGrey("malli.png");
        ASSERT_TRUE(l.image) << l.line;
        EXPECT_EQ(l.image->bits, c.bits);
        EXPECT_EQ(l.image->width, 3);
        EXPECT_EQ(l.image->height, 2);
        EXPECT_EQ(l.image->samples, c.samples);
    }
}

TEST_F(Png, GreyReaderRefusesWithAReason) {
    const std::string rule = "; a height map is grey, 8 or 16 bits!";
    const Bytes palette{10, 20, 30, 40, 50, 60};
    struct Case {
        const char* name;
        PngFormat format;
        std::string line;
    };
    // Each format breaks one rule of the height map reader. The size cases are grey with 8 or 16
    // bits, so only a side can be at fault, and 16385 is one past the largest side.
    const Case cases[] = {
        {"colour", {2, 2, 8, 2, {}}, "it is a colour picture" + rule},
        {"colour and alpha 16", {2, 2, 16, 6, {}}, "it is a colour picture" + rule},
        {"palette", {2, 2, 8, 3, {}}, "it is a palette picture" + rule},
        {"1 bit", {2, 2, 1, 0, {}}, "it has 1 bits a sample" + rule},
        {"2 bits", {2, 2, 2, 0, {}}, "it has 2 bits a sample" + rule},
        {"4 bits", {2, 2, 4, 0, {}}, "it has 4 bits a sample" + rule},
        {"one column", {1, 5, 8, 0, {}}, "it is 1 x 5 samples; each side must be 2 to 16384!"},
        {"one row", {5, 1, 16, 0, {}}, "it is 5 x 1 samples; each side must be 2 to 16384!"},
        {"too wide",
         {16385, 2, 8, 0, {}},
         "it is 16385 x 2 samples; each side must be 2 to 16384!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the case is const and the palette is filled in here; with an empty
        // palette makePng writes no PLTE chunk.
        PngFormat format = c.format;
        if (format.colourType == 3) format.palette = palette;
        writeFile("h.png", makePng(format, Bytes(pngRowBytes(format) * format.height, 3)));
        const Loaded l = loadGrey("h.png");
        EXPECT_FALSE(l.image);
        EXPECT_EQ(l.line, "Couldn't read h.png: " + c.line);
    }
}

// Files that are no PNG or a broken one, for both readers.
TEST_F(Png, BrokenFilesAreRefused) {
    // Layout of this 88-byte file, on which the offsets below rest: signature 0 to 7, IHDR chunk 8
    // to 32, IDAT length 33 to 36, its type 37 to 40, its data 41 to 71 and CRC 72 to 75, then
    // IEND in the last 12 bytes. The data is 31 bytes: 2 of zlib header, 5 of block header, 4 rows
    // of 1 + 4 bytes, and a checksum of 4.
    const Bytes good = makePng({4, 4, 8, 0, {}}, pattern(16));
    Bytes badHeader = good;
    badHeader[12] = 'X';  // the first chunk is no longer IHDR
    Bytes badData = good;
    // Overwrites the zlib header, the stored block's header and the first 12 bytes of the rows,
    // while the chunk's length stays right, so walking the chunks finds nothing amiss.
    for (std::size_t i = 41; i < 60; ++i) badData[i] = 0xEE;  // inside the compressed rows
    Bytes impossible = good;
    impossible[24] = 3;  // 3 bits a sample
    Bytes longChunk = good;
    // Only the top byte changes, so the length goes from 31 to 0x7F00001F.
    longChunk[33] = 0x7F;  // the rows' chunk claims 2 GB
    // A critical chunk stb does not know, its type holding a line break.
    Bytes unknownChunk = good;
    // An empty chunk: length 0, four type bytes, CRC 0. Bit 5 of the first type byte is clear,
    // which marks a chunk as critical. Put at 33, it stands between IHDR and the rows.
    const Bytes chunk{0, 0, 0, 0, 0x1A, '\n', 'x', 0xE9, 0, 0, 0, 0};
    unknownChunk.insert(unknownChunk.begin() + 33, chunk.begin(), chunk.end());
    Bytes lastChunkHeaderOnly(good.begin(), good.end() - 12);  // IEND's place
    // The 8 bytes end exactly at the file's end, so the chunk's header can be read in full, but
    // none of the data it claims is there.
    lastChunkHeaderOnly.insert(lastChunkHeaderOnly.end(),
                               {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;  // the line's start after the path
    };
    const Case cases[] = {
        {"empty", {}, "it is not a PNG file!"},
        {"a bitmap", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "it is not a PNG file!"},
        {"signature only", Bytes(good.begin(), good.begin() + 8),
         "the file is too short to hold its header!"},
        {"first chunk not the header", badHeader,
         "it is damaged: it does not start with its header chunk!"},
        {"impossible depth", impossible,
         "it is damaged: its header gives colour type 0 with 3 bits!"},
        {"cut short", Bytes(good.begin(), good.begin() + 45),
         "it is cut short or damaged: a chunk runs past the end of the file!"},
        {"chunk longer than the file", longChunk,
         "it is cut short or damaged: a chunk runs past the end of the file!"},
        {"a chunk's header last", lastChunkHeaderOnly,
         "it is cut short or damaged: a chunk runs past the end of the file!"},
        {"cut short after a chunk", Bytes(good.begin(), good.end() - 12),
         "it is damaged or cut short ("},
        {"damaged rows", badData, "it is damaged or cut short ("},
        {"unknown chunk", unknownChunk, "it is damaged or cut short (??x? PNG chunk not known)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("b.png", c.file);
        const Loaded grey = loadGrey("b.png");
        EXPECT_FALSE(grey.image);
        // With position 0, rfind matches only at the start, so this is a test for a prefix; what
        // follows an open bracket in the reason is not fixed here.
        EXPECT_EQ(grey.line.rfind("Couldn't read b.png: " + c.reason, 0), 0u) << grey.line;
        // Matters for the unknown chunk, whose type holds a line break that must not reach the
        // message.
        EXPECT_EQ(grey.line.find('\n'), std::string::npos) << "one line";
        const LoadedRgb rgb = loadRgb("b.png");
        EXPECT_FALSE(rgb.image);
        EXPECT_EQ(rgb.line.rfind("Couldn't read b.png: " + c.reason, 0), 0u) << rgb.line;
    }
}

TEST_F(Png, MissingFileOrFolderCannotBeOpened) {
    fs::create_directory("folder.png");
    // A folder exists but cannot be read as a file, and must get the same line as a missing one.
    // The two readers word that line differently: only the RGB one says "file".
    for (const std::string path : {"missing.png", "folder.png"}) {
        SCOPED_TRACE(path);
        const Loaded grey = loadGrey(path);
        EXPECT_FALSE(grey.image);
        EXPECT_EQ(grey.line, "Couldn't open " + path + "!");
        const LoadedRgb rgb = loadRgb(path);
        EXPECT_FALSE(rgb.image);
        EXPECT_EQ(rgb.line, "Couldn't open file " + path + "!");
        EXPECT_EQ(rgb.width, 0u);
        EXPECT_EQ(rgb.height, 0u);
    }
}

// A file far longer than its picture can need is refused unread: stb would
// hold all of its data.
TEST_F(Png, FileTooLongForItsSizeIsRefused) {
    Bytes file = makePng({2, 2, 8, 0, {}}, Bytes(4, 1));
    // Zeros after IEND leave the header and chunks as they were. The 74-byte picture grows to 74 +
    // 16777216 + 100 = 16777390 bytes, the number the message must give.
    file.resize(file.size() + (std::size_t{1} << 24) + 100, 0);
    writeFile("long.png", file);
    const Loaded l = loadGrey("long.png");
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.line, "Couldn't read long.png: the file is " + std::to_string(file.size()) +
                          " bytes, more than a picture of 2 x 2 can need!");
}

TEST_F(Png, AnyEightBitPictureReadsAsRgb) {
    // 3 x 2 pixels: the same picture in every form that can hold it.
    const Bytes rgb{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 0, 0, 255};
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), rgb.begin() + i, rgb.begin() + i + 3);
        // Alpha varies from pixel to pixel (0, 120, 240, then 360 wrapped to 104), so a reader
        // that blended with it would change the colours.
        rgba.push_back(static_cast<std::uint8_t>(i * 40));
    }
    const Bytes palette(rgb.begin(), rgb.end());  // entry k is pixel k
    const Bytes greyRows{0, 1, 255, 128, 7, 200};
    const Bytes greyAsRgb{0, 0, 0, 1, 1, 1, 255, 255, 255, 128, 128, 128, 7, 7, 7, 200, 200, 200};
    // 1-bit grey: 1, 0, 1 / 0, 1, 1, high bits first; stb widens to 0 and 255.
    const Bytes oneBitRows{0b10100000, 0b01100000};
    const Bytes oneBitAsRgb{255, 255, 255, 0,   0,   0,   255, 255, 255,
                            0,   0,   0,   255, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        PngFormat format;
        Bytes rows;
        const Bytes& expected;
    };
    // In the 4-bit palette rows two indices share a byte, high half first: 0x01, 0x20 is 0, 1, 2
    // and an unused half. Each row starts on a new byte, so 3 begins in 0x34.
    const Case cases[] = {
        {"colour", {3, 2, 8, 2, {}}, rgb, rgb},
        {"colour and alpha", {3, 2, 8, 6, {}}, rgba, rgb},
        {"palette", {3, 2, 8, 3, {}}, {0, 1, 2, 3, 4, 5}, rgb},
        {"palette of 4 bits", {3, 2, 4, 3, {}}, {0x01, 0x20, 0x34, 0x50}, rgb},
        {"grey", {3, 2, 8, 0, {}}, greyRows, greyAsRgb},
        {"grey and alpha",
         {3, 2, 8, 4, {}},
         {0, 9, 1, 9, 255, 9, 128, 0, 7, 0, 200, 255},
         greyAsRgb},
        {"grey of 1 bit", {3, 2, 1, 0, {}}, oneBitRows, oneBitAsRgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngFormat format = c.format;
        if (format.colourType == 3) format.palette = palette;
        writeFile("s.png", makePng(format, c.rows));
        const LoadedRgb l = loadRgb("s.png");
        ASSERT_TRUE(l.image) << l.line;
        EXPECT_EQ(l.line, "");
        EXPECT_EQ(l.width, 3u);
        EXPECT_EQ(l.height, 2u);
        EXPECT_EQ(*l.image, c.expected);
    }
}

TEST_F(Png, RgbReaderRefusesSixteenBitsAndOversizedPictures) {
    struct Case {
        PngFormat format;
        std::string reason;
    };
    // 65536 x 1 needs just 196608 bytes as RGB, so it is the side that is refused. 65535 x 1366
    // would need 268562430 bytes.
    const Case cases[] = {
        {{2, 3, 16, 2, {}}, "it has 16 bits a sample; save it with 8 bits"},
        {{2, 3, 16, 0, {}}, "it has 16 bits a sample; save it with 8 bits"},
        {{65536, 1, 8, 0, {}}, "a size of 65536 x 1 is too large"},
        {{65535, 1366, 8, 0, {}}, "a size of 65535 x 1366 is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The rows are never reached: a header and no data is enough.
        const PngFormat& f = c.format;
        // Built with one row, because makePng demands rows for the full height it is given; the
        // real height is then written over bytes 20 to 23, high byte first, so 1366 becomes 0, 0,
        // 5, 0x56. The header's CRC is not recomputed.
        Bytes file = makePng({f.width, 1, f.bits, f.colourType, {}}, Bytes(pngRowBytes(f), 0));
        for (int k = 0; k < 4; ++k)
            file[20 + k] = static_cast<std::uint8_t>(f.height >> (24 - 8 * k));
        writeFile("s.png", file);
        const LoadedRgb l = loadRgb("s.png");
        EXPECT_FALSE(l.image);
        EXPECT_EQ(l.line, "Couldn't read s.png: " + c.reason + "!");
        // The size is handed back even on refusal, unlike for a file that cannot be opened.
        EXPECT_EQ(l.width, f.width);
        EXPECT_EQ(l.height, f.height);
    }
}

TEST_F(Png, RgbAndGrey8WrittenReadBack) {
    const int w = 123, h = 45;
    const Bytes rgb = pattern(3 * w * h);
    ASSERT_TRUE(writeRgbPng("top.png", rgb, w, h, false));
    ASSERT_TRUE(writeRgbPng("bottom.png", rgb, w, h, true));
    for (const char* name : {"top.png", "bottom.png"}) EXPECT_TRUE(pngChunksValid(readFile(name)));
    const LoadedRgb top = loadRgb("top.png");
    ASSERT_TRUE(top.image) << top.line;
    EXPECT_EQ(*top.image, rgb);
    // Buffer row 0 as the bottom row: read back top row first, the rows reversed.
    const LoadedRgb bottom = loadRgb("bottom.png");
    ASSERT_TRUE(bottom.image) << bottom.line;
    ASSERT_EQ(bottom.image->size(), rgb.size());
    // A row is 3 * 123 = 369 bytes; buffer row 0 must turn up as row 44 of the picture read, and
    // row 44 as row 0.
    for (int y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(rgb.begin() + 3 * w * y, rgb.begin() + 3 * w * (y + 1),
                               bottom.image->begin() + 3 * w * (h - 1 - y)))
            << "row " << y;

    const Bytes grey = pattern(w * h, 11);
    ASSERT_TRUE(writeGreyPng8("grey.png", grey, w, h));
    const Bytes file = readFile("grey.png");
    EXPECT_EQ(file[24], 8);
    EXPECT_EQ(file[25], 0);
    const Loaded l = loadGrey("grey.png");
    ASSERT_TRUE(l.image) << l.line;
    EXPECT_EQ(l.image->bits, 8);
    // 8-bit samples are widened to 16-bit numbers without scaling: 200 stays 200.
    EXPECT_EQ(l.image->samples, std::vector<std::uint16_t>(grey.begin(), grey.end()));
}

// The same picture gives the same bytes every time.
TEST_F(Png, WritingIsDeterministic) {
    const Bytes rgb = pattern(3 * 64 * 48);
    ASSERT_TRUE(writeRgbPng("a.png", rgb, 64, 48, true));
    ASSERT_TRUE(writeRgbPng("b.png", rgb, 64, 48, true));
    EXPECT_EQ(readFile("a.png"), readFile("b.png"));
}

TEST_F(Png, WriterFailureLines) {
    // A folder that already has the name keeps the writer from creating its file.
    fs::create_directory("taken.png");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FileReport report;
    const bool ok = writeGreyPng16("taken.png", samples16(4, 4), 4, 4, report);
    // Both captures are ended before the checks on the report, so that messages from those checks
    // are not swallowed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(ok);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->line, "Couldn't create taken.png!");
    // Only the start of the hint is compared; the reason after the colon is left open.
    EXPECT_EQ(report.failure->hint.rfind("Couldn't create taken.png: ", 0), 0u)
        << report.failure->hint;
    // A size stb cannot write fails before anything is made.
    FileReport empty;
    EXPECT_FALSE(writeGreyPng8("empty.png", {}, 0, 4, empty));
    ASSERT_TRUE(empty.failure);
    EXPECT_EQ(empty.failure->line, "Couldn't create empty.png!");
    EXPECT_EQ(empty.failure->hint,
              "Couldn't create empty.png: a PNG of 0 x 4 pixels is not written");
    EXPECT_FALSE(fs::exists("empty.png"));
    // 2 x 1 pixels need 6 bytes. A buffer too short for the size is answered with an exception,
    // not with a report.
    EXPECT_THROW(writeRgbPng("few.png", Bytes(5), 2, 1, false), std::out_of_range);
}

}  // namespace
