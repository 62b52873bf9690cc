// The two bitmap readers. Both read the whole file into memory and share one
// header parser; a plain file (rows at 54, 40-byte header, no compression,
// bottom-up rows) comes out exactly as a byte-by-byte reader would give it,
// and every byte past the end of the file counts as 255, as a byte read from a
// stream that has run dry does.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t FileHeaderBytes = 14;
constexpr std::uint32_t MinInfoHeaderBytes = 40;
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionBitFields = 3;
// The red, green and blue masks lie at 54..65 in every header that has them:
// right after a 40-byte header, or inside a larger one.
constexpr std::uint64_t MasksAt = 54;
constexpr std::uint64_t MasksEnd = 66;

// Where the pixels of a checked file lie.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint64_t bytesPerPixel = 3;
    std::uint64_t rowStride = 0;
    std::uint64_t pixelOffset = 0;
    // The byte of a stored pixel that holds red, green and blue.
    std::array<std::uint64_t, 3> channelByte{2, 1, 0};
};

// The whole file, or nothing when it cannot be opened. Reading stops one
// chunk past MaxBitmapFileBytes, so a device that never ends cannot hang us.
std::optional<Bytes> readWholeFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    constexpr std::size_t Chunk = std::size_t{1} << 16;
    Bytes bytes;
    while (in && bytes.size() <= MaxBitmapFileBytes) {
        const std::size_t have = bytes.size();
        bytes.resize(have + Chunk);
        in.read(reinterpret_cast<char*>(bytes.data() + have), Chunk);
        bytes.resize(have + static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

// Only called where the header check has made sure the bytes are there.
std::uint32_t u16(const Bytes& file, std::uint64_t at) {
    return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8;
}

std::uint32_t u32(const Bytes& file, std::uint64_t at) {
    return u16(file, at) | u16(file, at + 2) << 16;
}

std::uint8_t byteAt(const Bytes& file, std::uint64_t at) {
    return at < file.size() ? file[at] : std::uint8_t{255};
}

std::string hex32(std::uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

void refuse(const std::string& path, const std::string& reason) {
    std::cout << "Couldn't read " << path << ": " << reason << "!" << std::endl;
}

// The byte of a 32-bit pixel that a mask selects, or nothing when the mask is
// not one whole byte.
std::optional<std::uint64_t> maskByte(std::uint32_t mask) {
    for (std::uint64_t b = 0; b < 4; ++b)
        if (mask == std::uint32_t{0xFF} << (8 * b)) return b;
    return std::nullopt;
}

// Checks the header of file and works out its layout, or prints the line
// naming path and the reason and gives nothing. width and height are set from
// the header as soon as the header is known to be there (height without its
// sign), and are 0 before.
std::optional<Layout> parseHeader(const Bytes& file, const std::string& path, std::uint32_t& width,
                                  std::uint32_t& height) {
    width = 0;
    height = 0;
    if (file.size() > MaxBitmapFileBytes) {
        refuse(path, "the file is larger than " + std::to_string(MaxBitmapFileBytes) + " bytes");
        return std::nullopt;
    }
    const std::string tooShort = "the file is too short to hold its header";
    if (file.size() < FileHeaderBytes + 4) {
        refuse(path, tooShort);
        return std::nullopt;
    }
    const std::uint32_t infoBytes = u32(file, 14);
    if (infoBytes < MinInfoHeaderBytes) {
        refuse(path, "an information header of " + std::to_string(infoBytes) + " bytes is not supported");
        return std::nullopt;
    }
    std::uint64_t headerEnd = FileHeaderBytes + infoBytes;
    if (file.size() < headerEnd) {
        refuse(path, tooShort);
        return std::nullopt;
    }

    Layout layout;
    layout.width = u32(file, 18);
    // A negative height (two's complement) means the rows are stored top row first.
    const std::uint32_t rawHeight = u32(file, 22);
    layout.topDown = rawHeight >= 0x80000000u;
    layout.height = layout.topDown ? 0u - rawHeight : rawHeight;
    width = layout.width;
    height = layout.height;

    const std::uint32_t bits = u16(file, 28);
    if (bits != 24 && bits != 32) {
        std::cout << "Bitmap format " << bits << " bits per pixel not supported!" << std::endl;
        return std::nullopt;
    }
    layout.bytesPerPixel = bits / 8;

    const std::uint32_t compression = u32(file, 30);
    if (compression == CompressionBitFields) {
        if (bits != 32) {
            refuse(path, "compression 3 is not supported with 24 bits per pixel");
            return std::nullopt;
        }
        if (headerEnd < MasksEnd) headerEnd = MasksEnd;
        if (file.size() < headerEnd) {
            refuse(path, tooShort);
            return std::nullopt;
        }
        const std::array<std::uint32_t, 3> masks{u32(file, MasksAt), u32(file, MasksAt + 4),
                                                 u32(file, MasksAt + 8)};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::optional<std::uint64_t> b = maskByte(masks[k]);
            if (!b) {
                refuse(path, "the colour masks " + hex32(masks[0]) + ", " + hex32(masks[1]) + ", " +
                                 hex32(masks[2]) + " are not whole bytes");
                return std::nullopt;
            }
            layout.channelByte[k] = *b;
        }
    } else if (compression != CompressionNone) {
        refuse(path, "compression " + std::to_string(compression) + " is not supported");
        return std::nullopt;
    }

    const std::string size = std::to_string(layout.width) + " x " + std::to_string(layout.height);
    if (layout.width == 0 || layout.height == 0) {
        refuse(path, "a size of " + size + " has no pixels");
        return std::nullopt;
    }
    // In 64 bits, so no product can wrap.
    const std::uint64_t imageBytes = 3 * std::uint64_t{layout.width} * layout.height;
    if (layout.width > MaxBitmapSide || layout.height > MaxBitmapSide || imageBytes > MaxBitmapImageBytes) {
        refuse(path, "a size of " + size + " is too large");
        return std::nullopt;
    }

    layout.pixelOffset = u32(file, 10);
    if (layout.pixelOffset < headerEnd) {
        refuse(path, "the pixel offset " + std::to_string(layout.pixelOffset) + " lies inside the header");
        return std::nullopt;
    }
    // An offset right at the end is a file cut short before its rows: they
    // read as 255 like any other missing bytes.
    if (layout.pixelOffset > file.size()) {
        refuse(path, "the pixel offset " + std::to_string(layout.pixelOffset) + " lies outside the file");
        return std::nullopt;
    }
    // 24-bit rows are padded to a multiple of four bytes: width mod 4 bytes.
    layout.rowStride = layout.bytesPerPixel * layout.width + (bits == 24 ? layout.width % 4 : 0);
    return layout;
}

// File offset of the stored row that shows picture row y, counted from the top.
std::uint64_t rowFromTop(const Layout& layout, std::uint32_t y) {
    const std::uint64_t stored = layout.topDown ? y : layout.height - 1 - y;
    return layout.pixelOffset + stored * layout.rowStride;
}

}  // namespace

std::optional<HeightMap> loadHeightMap(const std::string& path) {
    const std::optional<Bytes> file = readWholeFile(path);
    if (!file) {
        std::cout << "Couldn't open " << path << "!" << std::endl;
        return std::nullopt;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::optional<Layout> layout = parseHeader(*file, path, width, height);
    if (!layout) return std::nullopt;
    if (width != MapWidth || height != MapHeight) {
        refuse(path, "the height map is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, not " + std::to_string(MapWidth) + " x " + std::to_string(MapHeight));
        return std::nullopt;
    }
    // Row 0 of the map is the bottom row of the picture; each cell is the
    // pixel's blue byte.
    HeightMap map(MapWidth * MapHeight);
    for (std::uint32_t y = 0; y < MapHeight; ++y) {
        const std::uint64_t row = rowFromTop(*layout, MapHeight - 1 - y) + layout->channelByte[2];
        for (std::uint32_t x = 0; x < MapWidth; ++x)
            map[MapWidth * y + x] = byteAt(*file, row + layout->bytesPerPixel * x);
    }
    return map;
}

std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height) {
    width = 0;
    height = 0;
    const std::optional<Bytes> file = readWholeFile(path);
    if (!file) {
        std::cout << "Couldn't open file " << path << "!" << std::endl;
        return std::nullopt;
    }
    const std::optional<Layout> layout = parseHeader(*file, path, width, height);
    if (!layout) return std::nullopt;

    // Filled with 255 first: whatever lies past the end of the file stays so,
    // and a short file with a large header costs no per-byte work.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    Bytes image(rowBytes * height, 255);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t row = rowFromTop(*layout, y);
        std::uint8_t* out = image.data() + rowBytes * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t pixel = row + layout->bytesPerPixel * x;
            if (pixel >= file->size()) break;
            for (std::size_t k = 0; k < 3; ++k) out[3 * x + k] = byteAt(*file, pixel + layout->channelByte[k]);
        }
    }
    return image;
}
