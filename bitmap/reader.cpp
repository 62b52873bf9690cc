// The two bitmap readers. They read the header first and then only the pixel
// rows, a block of rows per read, so what they cost follows the picture that
// the header declares and never the file's size. They share one header
// parser; a plain file (rows at 54, 40-byte header, no compression, bottom-up
// rows) comes out exactly as a byte-by-byte reader would give it, and every
// byte past the end of the file counts as 255, as a byte read from a stream
// that has run dry does. A failed read is not an end of file: it refuses the
// file with the system's reason. Bytes after the rows are never read. What
// they have to say goes into the caller's report.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/byte_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t FileHeaderBytes = 14;
constexpr std::uint32_t MinInfoHeaderBytes = 40;
constexpr std::uint64_t PlainHeaderEnd = 54;
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionBitFields = 3;
// The red, green and blue masks lie at 54..65 in every header that has them:
// right after a 40-byte header, or inside a larger one.
constexpr std::uint64_t MasksAt = 54;
constexpr std::uint64_t MasksEnd = 66;
// Rows are read in blocks of at most this many bytes: a surface image or the
// height map in one read, and always at least one row (65535 * 4 bytes).
constexpr std::uint64_t BlockBytes = std::uint64_t{1} << 18;

// Where the pixels of a checked file lie.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint64_t bytesPerPixel = 3;
    std::uint64_t rowStride = 0;
    std::uint64_t headerEnd = 0;
    std::uint64_t pixelOffset = 0;
    // The byte of a stored pixel that holds red, green and blue.
    std::array<std::uint64_t, 3> channelByte{2, 1, 0};
};

void refuse(FileReport& report, const std::string& path, const std::string& reason) {
    report.failure = Failure{"Couldn't read " + path + ": " + reason + "!", ""};
}

// One file being read from its start.
struct Input {
    ByteSource& source;
    const std::string& path;
    FileReport& report;
    // Known from the start for a regular file, or once the end is met.
    std::optional<std::uint64_t> size;
    std::uint64_t position = 0;
    bool ended = false;
    Bytes head;  // the bytes of the header that are looked at

    Input(ByteSource& from, const std::string& name, FileReport& said)
        : source(from), path(name), report(said), size(from.size) {}

    // Reads n bytes to dst (passes over them when dst is null) and gives how
    // many there were, or nothing after the failure of a failed read.
    std::optional<std::uint64_t> take(std::uint8_t* dst, std::uint64_t n) {
        if (ended || n == 0) return 0;
        int error = 0;
        const std::uint64_t got = source.read(dst, n, error);
        if (error != 0) {
            refuse(report, path, std::strerror(error));
            return std::nullopt;
        }
        position += got;
        if (got < n) {
            ended = true;
            size = position;
        }
        return got;
    }

    // The header up to byte n, or as much of it as the file holds.
    bool readHead(std::uint64_t n) {
        if (head.size() >= n) return true;
        const std::size_t had = head.size();
        head.resize(n);
        const std::optional<std::uint64_t> got = take(head.data() + had, n - had);
        if (!got) return false;
        head.resize(had + *got);
        return true;
    }

    // Whether the file is known to hold fewer than n bytes; for a source of
    // unknown size that is found out by reading up to n.
    bool shorterThan(std::uint64_t n) const { return size && *size < n; }

    // Only called where the header check has made sure the bytes are there.
    std::uint32_t u16(std::uint64_t at) const {
        return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8;
    }
    std::uint32_t u32(std::uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
};

std::string hex32(std::uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

// The byte of a 32-bit pixel that a mask selects, or nothing when the mask is
// not one whole byte.
std::optional<std::uint64_t> maskByte(std::uint32_t mask) {
    for (std::uint64_t b = 0; b < 4; ++b)
        if (mask == std::uint32_t{0xFF} << (8 * b)) return b;
    return std::nullopt;
}

const std::string TooShort = "the file is too short to hold its header";
const std::string NotABitmap = "the file is not a bitmap (it does not start with \"BM\")";
const std::string TooLarge =
    "the file is larger than " + std::to_string(MaxBitmapFileBytes) + " bytes";

// The byte of each channel in a 32-bit pixel, from the bit-field masks that
// follow the information header; false after the failure.
bool readChannelMasks(Input& in, Layout& layout) {
    layout.headerEnd = std::max(layout.headerEnd, MasksEnd);
    if (!in.readHead(MasksEnd)) return false;
    if (in.shorterThan(layout.headerEnd)) {
        refuse(in.report, in.path, TooShort);
        return false;
    }
    const std::array<std::uint32_t, 3> masks{in.u32(MasksAt), in.u32(MasksAt + 4),
                                             in.u32(MasksAt + 8)};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::optional<std::uint64_t> b = maskByte(masks[k]);
        if (!b) {
            refuse(in.report, in.path,
                   "the colour masks " + hex32(masks[0]) + ", " + hex32(masks[1]) + ", " +
                       hex32(masks[2]) + " are not whole bytes");
            return false;
        }
        layout.channelByte[k] = *b;
    }
    return true;
}

// Whether the picture has pixels and is not too large, and its pixel offset
// (read into the layout) lies past the header and within the file; false
// after the failure.
bool checkSizeAndOffset(const Input& in, Layout& layout) {
    const std::string size = std::to_string(layout.width) + " x " + std::to_string(layout.height);
    if (layout.width == 0 || layout.height == 0) {
        refuse(in.report, in.path, "a size of " + size + " has no pixels");
        return false;
    }
    // In 64 bits, so no product can wrap.
    const std::uint64_t imageBytes = 3 * std::uint64_t{layout.width} * layout.height;
    if (layout.width > MaxBitmapSide || layout.height > MaxBitmapSide ||
        imageBytes > MaxBitmapImageBytes) {
        refuse(in.report, in.path, "a size of " + size + " is too large");
        return false;
    }

    layout.pixelOffset = in.u32(10);
    const std::string offset = "the pixel offset " + std::to_string(layout.pixelOffset);
    if (layout.pixelOffset < layout.headerEnd) {
        refuse(in.report, in.path, offset + " lies inside the header");
        return false;
    }
    // An offset right at the end is a file cut short before its rows: they
    // read as 255 like any other missing bytes.
    if (in.shorterThan(layout.pixelOffset)) {
        refuse(in.report, in.path, offset + " lies outside the file");
        return false;
    }
    return true;
}

// Reads and checks the header and works out the layout, or gives nothing
// after the failure naming the file and the reason. width and height are set
// from the header as soon as the header is known to be there (height without
// its sign), and are 0 before. Of a source whose size is not known, the
// checks against its end wait until the rows are reached.
// A height map may also come as a grey PNG (greyPng), which the hint for
// another bit depth names.
std::optional<Layout> parseHeader(Input& in, std::uint32_t& width, std::uint32_t& height,
                                  const std::string& greyPng = {}) {
    width = 0;
    height = 0;
    if (in.size && *in.size > MaxBitmapFileBytes) {
        refuse(in.report, in.path, TooLarge);
        return std::nullopt;
    }
    if (!in.readHead(PlainHeaderEnd)) return std::nullopt;
    // A picture in another format, or a text, is told apart from a bitmap
    // cut short.
    if (in.head.size() >= 2 && (in.head[0] != 'B' || in.head[1] != 'M')) {
        refuse(in.report, in.path, NotABitmap);
        return std::nullopt;
    }
    if (in.shorterThan(FileHeaderBytes + 4)) {
        refuse(in.report, in.path, TooShort);
        return std::nullopt;
    }
    const std::uint32_t infoBytes = in.u32(14);
    if (infoBytes < MinInfoHeaderBytes) {
        refuse(in.report, in.path,
               "an information header of " + std::to_string(infoBytes) + " bytes is not supported");
        return std::nullopt;
    }
    Layout layout;
    layout.headerEnd = FileHeaderBytes + infoBytes;
    if (in.shorterThan(layout.headerEnd)) {
        refuse(in.report, in.path, TooShort);
        return std::nullopt;
    }

    layout.width = in.u32(18);
    // A negative height (two's complement) means the rows are stored top row first.
    const std::uint32_t rawHeight = in.u32(22);
    layout.topDown = rawHeight >= 0x80000000u;
    layout.height = layout.topDown ? 0u - rawHeight : rawHeight;
    width = layout.width;
    height = layout.height;

    const std::uint32_t bits = in.u16(28);
    if (bits != 24 && bits != 32) {
        const std::string count = std::to_string(bits);
        in.report.failure = Failure{
            "Bitmap format " + count + " bits per pixel not supported!",
            in.path + " has " + count + " bits per pixel: save it as a 24-bit bitmap" +
                (greyPng.empty()
                     ? ""
                     : ", or give a grey image as " + greyPng + " (8 or 16 bits, any size)")};
        return std::nullopt;
    }
    layout.bytesPerPixel = bits / 8;

    const std::uint32_t compression = in.u32(30);
    if (compression == CompressionBitFields) {
        if (bits != 32) {
            refuse(in.report, in.path, "compression 3 is not supported with 24 bits per pixel");
            return std::nullopt;
        }
        if (!readChannelMasks(in, layout)) return std::nullopt;
    } else if (compression != CompressionNone) {
        refuse(in.report, in.path,
               "compression " + std::to_string(compression) + " is not supported");
        return std::nullopt;
    }

    if (!checkSizeAndOffset(in, layout)) return std::nullopt;
    // 24-bit rows are padded to a multiple of four bytes: width mod 4 bytes.
    layout.rowStride = layout.bytesPerPixel * layout.width + (bits == 24 ? layout.width % 4 : 0);
    return layout;
}

// Passes over the rest of the header to the first row; false after the failure.
bool reachRows(Input& in, const Layout& layout) {
    // Only a source of unknown size can still be too large or too short here.
    if (!in.size && layout.pixelOffset > MaxBitmapFileBytes) {
        refuse(in.report, in.path, TooLarge);
        return false;
    }
    if (!in.take(nullptr, layout.pixelOffset - std::min(layout.pixelOffset, in.position)))
        return false;
    if (in.position < layout.headerEnd) {
        refuse(in.report, in.path, TooShort);
        return false;
    }
    if (in.position < layout.pixelOffset) {
        refuse(in.report, in.path,
               "the pixel offset " + std::to_string(layout.pixelOffset) + " lies outside the file");
        return false;
    }
    return true;
}

// A file that ends inside its pixels still gives its picture; a warning says
// how much of it is made up.
void warnIfCut(Input& in, const Layout& layout, std::uint64_t present) {
    // The padding after the last row holds no pixel.
    const std::uint64_t pixelEnd =
        (layout.height - 1) * layout.rowStride + layout.bytesPerPixel * layout.width;
    if (present >= pixelEnd) return;
    in.report.warnings.push_back("Warning: " + in.path + " is cut short: " +
                                 std::to_string(layout.height * layout.rowStride - present) +
                                 " bytes of its pixel rows are missing (rows whole: " +
                                 std::to_string(present / layout.rowStride) + " of " +
                                 std::to_string(layout.height) + "); they read as white");
}

// Hands each stored row, in file order, to row(j, bytes), a block of rows per
// read; bytes past the end of the file are 255 and the rows after it are not
// handed over at all. False after the failure of a failed read.
template <class Row>
bool readRows(Input& in, const Layout& layout, Row&& row) {
    if (!reachRows(in, layout)) return false;
    const std::uint64_t rowsStart = in.position;
    const std::uint64_t blockRows = std::min<std::uint64_t>(
        layout.height, std::max<std::uint64_t>(1, BlockBytes / layout.rowStride));
    // Left unset: each read fills it, and 255 what the file did not give.
    const auto blockBytes = static_cast<std::size_t>(blockRows * layout.rowStride);
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
    for (std::uint64_t first = 0; first < layout.height && !in.ended; first += blockRows) {
        const std::uint64_t rows = std::min<std::uint64_t>(blockRows, layout.height - first);
        const std::uint64_t want = rows * layout.rowStride;
        const std::optional<std::uint64_t> got = in.take(block.get(), want);
        if (!got) return false;
        std::fill(block.get() + *got, block.get() + blockBytes, std::uint8_t{255});
        const std::uint64_t present = (*got + layout.rowStride - 1) / layout.rowStride;
        for (std::uint64_t j = 0; j < present; ++j)
            row(first + j, block.get() + j * layout.rowStride);
    }
    warnIfCut(in, layout, in.position - rowsStart);
    return true;
}

bool sizeIs(const Layout& layout, std::uint32_t width, std::uint32_t height) {
    return layout.width == width && layout.height == height;
}

}  // namespace

std::optional<HeightMap> loadHeightMapFrom(ByteSource& source, const std::string& path,
                                           const std::string& greyPng, FileReport& report) {
    Input in(source, path, report);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::optional<Layout> layout = parseHeader(in, width, height, greyPng);
    if (!layout) return std::nullopt;
    if (!sizeIs(*layout, MapWidth, MapHeight)) {
        refuse(report, path,
               "the height map is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, not " + std::to_string(MapWidth) + " x " + std::to_string(MapHeight));
        return std::nullopt;
    }
    // Row 0 of the map is the bottom row of the picture; each cell is the
    // pixel's blue byte.
    HeightMap map(MapWidth * MapHeight, 255);
    const bool read = readRows(in, *layout, [&](std::uint64_t j, const std::uint8_t* bytes) {
        const std::uint64_t y = layout->topDown ? MapHeight - 1 - j : j;
        for (std::uint32_t x = 0; x < MapWidth; ++x)
            map[MapWidth * y + x] = bytes[layout->bytesPerPixel * x + layout->channelByte[2]];
    });
    if (!read) return std::nullopt;
    return map;
}

std::optional<std::vector<std::uint8_t>> loadBitmapFrom(ByteSource& source, const std::string& path,
                                                        std::uint32_t& width, std::uint32_t& height,
                                                        std::optional<BitmapSize> need,
                                                        FileReport& report) {
    Input in(source, path, report);
    const std::optional<Layout> layout = parseHeader(in, width, height);
    if (!layout) return std::nullopt;
    if (need && !sizeIs(*layout, need->width, need->height)) {
        report.failure =
            Failure{path + " is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels, not " + std::to_string(need->width) + " x " +
                        std::to_string(need->height) + "!",
                    ""};
        return std::nullopt;
    }
    // Filled with 255 first: whatever lies past the end of the file stays so.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    Bytes image(rowBytes * height, 255);
    // The common layout (three bytes, blue first) with its offsets known when
    // compiling: no per-byte lookups of the layout.
    const bool bgr = layout->bytesPerPixel == 3 && layout->channelByte == Layout{}.channelByte;
    const bool read = readRows(in, *layout, [&](std::uint64_t j, const std::uint8_t* bytes) {
        const std::uint64_t y = layout->topDown ? j : height - 1 - j;
        std::uint8_t* out = image.data() + rowBytes * y;
        if (bgr) {
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::size_t k = 0; k < 3; ++k) out[3 * x + k] = bytes[3 * x + 2 - k];
            return;
        }
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * x + k] = bytes[layout->bytesPerPixel * x + layout->channelByte[k]];
    });
    if (!read) return std::nullopt;
    return image;
}

std::optional<HeightMap> loadHeightMap(const std::string& path, const std::string& greyPng,
                                       FileReport& report) {
    InputFile file(path);
    if (file.handle < 0) {
        report.failure = Failure{"Couldn't open " + path + "!", ""};
        return std::nullopt;
    }
    ByteSource source = file.source();
    return loadHeightMapFrom(source, path, greyPng, report);
}

namespace {

std::optional<Bytes> openAndLoadBitmap(const std::string& path, std::uint32_t& width,
                                       std::uint32_t& height, std::optional<BitmapSize> need,
                                       FileReport& report) {
    width = 0;
    height = 0;
    InputFile file(path);
    if (file.handle < 0) {
        report.failure = Failure{"Couldn't open file " + path + "!", ""};
        return std::nullopt;
    }
    ByteSource source = file.source();
    return loadBitmapFrom(source, path, width, height, need, report);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height, FileReport& report) {
    return openAndLoadBitmap(path, width, height, std::nullopt, report);
}

std::optional<std::vector<std::uint8_t>> loadBitmapOfSize(const std::string& path,
                                                          std::uint32_t width, std::uint32_t height,
                                                          FileReport& report) {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    return openAndLoadBitmap(path, w, h, BitmapSize{width, height}, report);
}

std::optional<HeightMap> loadHeightMap(const std::string& path, const std::string& greyPng) {
    return printingItsReport(
        [&](FileReport& report) { return loadHeightMap(path, greyPng, report); });
}

std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height) {
    return printingItsReport(
        [&](FileReport& report) { return loadBitmap(path, width, height, report); });
}
