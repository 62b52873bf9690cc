/*
 * Turns rows of RGB bytes into a picture file. savePicture picks the format by the path's ending,
 * after checking the sides and the pixel count, and passes the work to writeRgbPng or builds a
 * bitmap in memory for writeFileSafely. writeBitmap makes a bitmap whatever the path's ending is.
 * Too few pixels throw std::out_of_range before anything is written, while the outcome of the
 * write comes back as a bool.
 */
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "bitmap/bitmap.h"
#include "bitmap/file_output.h"
#include "bitmap/png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int MaxPictureSide = 65535;  // the bitmap header's 16-bit fields

// Low byte first, as bitmap fields are stored: 600 (0x0258) becomes 58 02.
void put16(Bytes& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put32(Bytes& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

// The whole bitmap file in one buffer, written in one call.
Bytes bitmapFile(const Bytes& pixels, std::uint32_t width, std::uint32_t height) {
    // Brings each row to a multiple of four bytes: a width of 5 gives 15 + 1 = 16.
    const std::uint32_t pad = width % 4u;
    const std::uint32_t rowBytes = 3u * width + pad;
    const std::uint32_t dataBytes = height * rowBytes;
    // The zero fill also supplies the row padding and the fields not set below, such as the
    // compression at 30.
    Bytes bytes(54 + static_cast<std::size_t>(dataBytes), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, 54 + dataBytes);
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, width);
    // A positive height means bottom row first, so row 0 of pixels is the bottom of the picture.
    put32(bytes, 22, height);
    put16(bytes, 26, 1);
    put16(bytes, 28, 24);
    put32(bytes, 34, dataBytes);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + 54 + y * rowBytes;
        const std::uint8_t* src = pixels.data() + 3 * static_cast<std::size_t>(width) * y;
        for (std::size_t x = 0; x < width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    return bytes;
}

void checkPicture(const Bytes& pixels, int width, int height) {
    if (width < 1 || height < 1 || width > MaxPictureSide || height > MaxPictureSide)
        throw std::out_of_range("savePicture: a side outside 1 to 65535");
    // Both sides are positive by now, so no cast can turn a negative one into a huge count.
    if (pixels.size() < 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::out_of_range("savePicture: fewer pixels than width x height");
}

// ending must be in lower case, since only path's characters are lowered: "A.BMP" matches ".bmp".
bool endsWith(const std::string& path, const std::string& ending) {
    return path.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), path.end() - ending.size(), [](char e, char p) {
               return std::tolower(static_cast<unsigned char>(p)) == e;
           });
}

}  // namespace

bool pictureFormatKnown(const std::string& path) {
    return endsWith(path, ".bmp") || endsWith(path, ".png");
}

bool savePicture(const std::string& path, const std::vector<std::uint8_t>& pixels, int width,
                 int height, FileReport& report) {
    // An unknown ending gives false with nothing added to the report, before the pixels are
    // checked.
    if (!pictureFormatKnown(path)) return false;
    checkPicture(pixels, width, height);
    if (endsWith(path, ".png")) return writeRgbPng(path, pixels, width, height, true, report);
    return writeFileSafely(
        path,
        bitmapFile(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
        report);
}

bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height, FileReport& report) {
    if (pixels.size() < 3 * static_cast<std::size_t>(width) * height)
        throw std::out_of_range("writeBitmap: fewer pixels than width x height");
    return writeFileSafely(path, bitmapFile(pixels, width, height), report);
}

bool saveBitmap(const std::vector<std::uint8_t>& pixels, std::uint16_t width, std::uint16_t height,
                FileReport& report) {
    return savePicture("teos.bmp", pixels, width, height, report);
}

// An exception from the inner call passes through before any report is printed.
bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height) {
    return printingItsReport(
        [&](FileReport& report) { return writeBitmap(path, pixels, width, height, report); });
}
