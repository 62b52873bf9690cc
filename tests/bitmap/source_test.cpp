// The readers over a stand-in source: reads that fail part-way, sources of
// unknown size, and what the readers ask the source for.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/byte_source.h"
#include "tests/support/bitmap_builder.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

// A file in memory whose reads fail with EIO from byte failAt on, and which
// notes what it is asked for.
struct FakeSource {
    Bytes file;
    std::uint64_t failAt = Never;
    bool sizeKnown = true;
    std::uint64_t position = 0;
    int reads = 0;                   // calls that read bytes into memory
    std::uint64_t furthestRead = 0;  // end of the last byte read into memory
    std::uint64_t passedOver = 0;

    ByteSource source() {
        ByteSource s;
        if (sizeKnown) s.size = file.size();
        s.read = [this](std::uint8_t* dst, std::uint64_t n, int& error) -> std::uint64_t {
            const std::uint64_t left = file.size() - std::min<std::uint64_t>(position, file.size());
            std::uint64_t got = std::min(n, left);
            if (position + got > failAt) {
                got = failAt > position ? failAt - position : 0;
                error = EIO;
            }
            if (dst) {
                ++reads;
                std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(position), got, dst);
                furthestRead = std::max(furthestRead, position + n);
            } else {
                passedOver += got;
            }
            position += got;
            return got;
        };
        return s;
    }
};

Bytes picture(std::size_t width, std::size_t height) {
    Bytes p(3 * width * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return p;
}

BitmapFormat format(std::uint32_t width, std::uint32_t height, std::uint16_t bits = 24) {
    BitmapFormat f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = bits;
    if (bits == 32) f.compression = 3;  // masks at 54..65, rows at 66
    return f;
}

struct Outcome {
    std::optional<Bytes> image;
    std::uint32_t width = 7;
    std::uint32_t height = 7;
    std::string line;  // the failure's, or ""
    std::vector<std::string> warnings;
};

// The surface reader (loadBitmapOfSize) or, for a 192 x 128 file, the map reader.
Outcome readFrom(FakeSource& fake, std::optional<BitmapSize> need = BitmapSize{256, 256}) {
    Outcome o;
    ByteSource source = fake.source();
    FileReport report;
    if (need && need->width == 192)
        o.image = loadHeightMapFrom(source, "x.bmp", "", report);
    else
        o.image = loadBitmapFrom(source, "x.bmp", o.width, o.height, need, report);
    if (report.failure) o.line = report.failure->line;
    o.warnings = report.warnings;
    EXPECT_EQ(o.line.empty(), o.image.has_value()) << "a failure exactly when there is no image";
    return o;
}

const std::string ReadFailed = std::string("Couldn't read x.bmp: ") + std::strerror(EIO) + "!";

struct Kind {
    const char* name;
    BitmapFormat format;
    BitmapSize need;
};

const Kind Kinds[] = {
    {"surface 24-bit", format(256, 256), {256, 256}},
    {"surface 32-bit bit fields", format(256, 256, 32), {256, 256}},
    {"height map", format(192, 128), {192, 128}},
};

// Wherever a read fails, even in the last row, the file is refused with the
// system's reason; the same file cut there instead reads as 255 from there on.
TEST(ReadSource, FailedReadRefusesTheFileWhereverItComes) {
    for (const Kind& k : Kinds) {
        const Bytes file = makeBitmap(k.format, picture(k.format.width, k.format.height));
        const std::uint64_t rows = k.format.bitsPerPixel == 32 ? 66 : 54;
        const std::uint64_t last = file.size() - 1;
        for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{17}, std::uint64_t{53},
                                       std::uint64_t{60}, rows, rows + 70000, last}) {
            SCOPED_TRACE(std::string(k.name) + ", failing at " + std::to_string(at));
            FakeSource failing{file, at};
            const Outcome got = readFrom(failing, k.need);
            EXPECT_EQ(got.line, ReadFailed);
            EXPECT_FALSE(got.image.has_value());
            if (k.need.width == 256) {
                const bool headerRead = at >= 54;  // masks come after the size fields
                EXPECT_EQ(got.width, headerRead ? 256u : 0u);
                EXPECT_EQ(got.height, headerRead ? 256u : 0u);
            }
            if (at >= rows) {
                FakeSource cut{Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at))};
                const Outcome short_ = readFrom(cut, k.need);
                EXPECT_EQ(short_.line, "");
                EXPECT_TRUE(short_.image.has_value());
            }
        }
    }
}

// Plain files come in one read of the header, one of the masks when there
// are any, and one of all the rows; no byte after the rows is asked for, so
// a source that fails right after them gives the whole picture.
TEST(ReadSource, FewLargeReadsAndNothingAfterTheRows) {
    for (const Kind& k : Kinds) {
        SCOPED_TRACE(k.name);
        Bytes file = makeBitmap(k.format, picture(k.format.width, k.format.height));
        FakeSource whole{file};
        const Outcome expected = readFrom(whole, k.need);
        ASSERT_TRUE(expected.image.has_value());
        EXPECT_EQ(whole.reads, k.format.bitsPerPixel == 32 ? 3 : 2);
        EXPECT_EQ(whole.passedOver, 0u);

        const std::uint64_t end = file.size();
        file.resize(file.size() + 5000, 0xEE);
        FakeSource trailing{file, end};
        const Outcome got = readFrom(trailing, k.need);
        EXPECT_EQ(got.line, "");
        EXPECT_EQ(got.image, expected.image);
        EXPECT_EQ(trailing.furthestRead, end);
    }
}

// A header of another size than the caller needs is refused before any
// pixel is asked for, even from a file whose rows would fail.
TEST(ReadSource, WrongSizeIsRefusedBeforeAnyPixelIsRead) {
    struct Case {
        BitmapFormat format;
        BitmapSize need;
        std::string line;
    };
    BitmapFormat v5 = format(300, 200);
    v5.infoHeaderBytes = 124;
    const Case cases[] = {
        {format(255, 256), {256, 256}, "x.bmp is 255 x 256 pixels, not 256 x 256!"},
        {format(256, 256, 32), {100, 100}, "x.bmp is 256 x 256 pixels, not 100 x 100!"},
        {v5, {256, 256}, "x.bmp is 300 x 200 pixels, not 256 x 256!"},
        {format(192, 129),
         {192, 128},
         "Couldn't read x.bmp: the height map is 192 x 129 pixels, not 192 x 128!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Bytes file = makeBitmap(c.format, picture(c.format.width, c.format.height));
        const std::uint64_t rows = file[10] | file[11] << 8;  // the pixel offset
        FakeSource fake{file, rows};
        const Outcome got = readFrom(fake, c.need);
        EXPECT_EQ(got.line, c.line);
        EXPECT_FALSE(got.image.has_value());
        EXPECT_LE(fake.furthestRead, rows);
        EXPECT_EQ(fake.passedOver, 0u);
    }
}

// A source known to be larger than any bitmap the readers take is refused
// without reading it; of one of unknown size (a pipe), a pixel offset past
// that limit is refused without reading up to it.
TEST(ReadSource, OversizedSourcesAreRefusedWithoutReadingThem) {
    ByteSource huge;
    huge.size = std::uint64_t{3} << 30;
    int calls = 0;
    huge.read = [&](std::uint8_t*, std::uint64_t, int&) -> std::uint64_t {
        ++calls;
        return 0;
    };
    std::uint32_t w = 7, h = 7;
    FileReport bitmap, map;
    EXPECT_FALSE(loadBitmapFrom(huge, "x.bmp", w, h, std::nullopt, bitmap).has_value());
    EXPECT_FALSE(loadHeightMapFrom(huge, "x.bmp", "", map).has_value());
    const std::string line = "Couldn't read x.bmp: the file is larger than 536870912 bytes!";
    ASSERT_TRUE(bitmap.failure && map.failure);
    EXPECT_EQ(bitmap.failure->line, line);
    EXPECT_EQ(map.failure->line, line);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w, 0u);

    Bytes far = makeBitmap(format(256, 256), picture(256, 256));
    putU32(far, 10, 0xF0000000u);
    FakeSource pipe{far};
    pipe.sizeKnown = false;
    const Outcome got = readFrom(pipe);
    EXPECT_EQ(got.line, line);
    EXPECT_EQ(pipe.passedOver, 0u);
}

// A source of unknown size finds its end by reading: the same images and, for
// a file that ends too soon, the same lines as a file of known size (only the
// width and height may already be set when a large header is cut short).
TEST(ReadSource, UnknownSizeReadsAsAKnownOne) {
    const Bytes plain = makeBitmap(format(256, 256), picture(256, 256));
    BitmapFormat gap = format(256, 256);
    gap.gapBytes = 1024;
    BitmapFormat v5 = format(256, 256, 32);
    v5.infoHeaderBytes = 124;
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto offset = [](Bytes b, std::uint32_t at) {
        putU32(b, 10, at);
        return b;
    };
    const Bytes files[] = {
        plain,
        makeBitmap(gap, picture(256, 256)),
        makeBitmap(v5, picture(256, 256)),
        cut(plain, 54 + 100000),                      // rows cut short: 255 after
        cut(plain, 54),                               // no rows at all
        cut(plain, 40),                               // header cut short
        cut(makeBitmap(v5, picture(256, 256)), 100),  // a large header cut short
        offset(cut(plain, 1000), 2000),               // rows outside the file
    };
    for (const Bytes& file : files) {
        SCOPED_TRACE("file of " + std::to_string(file.size()) + " bytes");
        FakeSource known{file};
        FakeSource unknown{file};
        unknown.sizeKnown = false;
        const Outcome a = readFrom(known);
        const Outcome b = readFrom(unknown);
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(a.warnings, b.warnings);
        EXPECT_EQ(a.image, b.image);
    }
}

}  // namespace
