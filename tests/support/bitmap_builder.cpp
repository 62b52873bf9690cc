/*
 * Lays out a bitmap file in one zero-filled buffer: sizes first, then header fields at fixed
 * offsets, then pixel rows. makeBitmap writes its header numbers through put, lowest byte first,
 * and asks maskByte where the channels of bit-field pixels go. Bytes that nothing writes stay
 * zero, row padding and gap included.
 */
#include "tests/support/bitmap_builder.h"

#include <cstddef>

namespace {

void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The byte of a 32-bit pixel where a mask's lowest set bit lies.
std::size_t maskByte(std::uint32_t mask) {
    // Bytes are tried from the lowest up: 0x00FF0000 gives 2, and a zero mask falls through to 3.
    for (std::size_t b = 0; b < 4; ++b)
        if (mask & (std::uint32_t{0xFF} << (8 * b))) return b;
    return 3;
}

}  // namespace

std::vector<std::uint8_t> makeBitmap(const BitmapFormat& format,
                                     const std::vector<std::uint8_t>& picture) {
    const std::size_t w = format.width;
    const std::size_t h = format.height;
    const bool bitFields = format.compression == 3;
    const bool real = format.bitsPerPixel == 24 || format.bitsPerPixel == 32;
    // Rows are padded to whole groups of four bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 =
    // 12 bytes, 3 of them padding.
    const std::size_t rowBytes = (format.bitsPerPixel * w + 31) / 32 * 4;
    std::size_t headers = 14 + format.infoHeaderBytes;
    // After a 40-byte info header the masks fill bytes 54 to 65, so the rows may not start before
    // 66.
    if (bitFields && headers < 66) headers = 66;
    const std::size_t offset = headers + format.gapBytes;

    std::vector<std::uint8_t> out(offset + rowBytes * h, 0);
    out[0] = 'B';
    out[1] = 'M';
    put(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    put(out, 10, static_cast<std::uint32_t>(offset), 4);
    put(out, 14, format.infoHeaderBytes, 4);
    put(out, 18, format.width, 4);
    // Unsigned wrap-around gives the bits of the negative height: 2 becomes 0xFFFFFFFE.
    put(out, 22, format.topDown ? 0u - format.height : format.height, 4);
    put(out, 26, 1, 2);
    put(out, 28, format.bitsPerPixel, 2);
    put(out, 30, format.compression, 4);
    put(out, 34, static_cast<std::uint32_t>(rowBytes * h), 4);
    if (bitFields || format.infoHeaderBytes >= 108) {
        for (std::size_t k = 0; k < 3; ++k) put(out, 54 + 4 * k, format.masks[k], 4);
        if (format.infoHeaderBytes >= 108) {
            put(out, 66, 0xFF000000u & ~(format.masks[0] | format.masks[1] | format.masks[2]), 4);
            put(out, 70, 0x73524742, 4);  // colour space "sRGB"
        }
    }
    if (!real) return out;

    const std::size_t bytesPerPixel = format.bitsPerPixel / 8;
    std::array<std::size_t, 3> channelByte{2, 1, 0};
    if (bitFields)
        for (std::size_t k = 0; k < 3; ++k) channelByte[k] = maskByte(format.masks[k]);
    for (std::size_t stored = 0; stored < h; ++stored) {
        // Bottom-up files start with the lowest row: with h = 3, stored row 0 takes picture row 2.
        const std::size_t fromTop = format.topDown ? stored : h - 1 - stored;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* pixel = &out[offset + rowBytes * stored + bytesPerPixel * x];
            for (std::size_t b = 0; b < bytesPerPixel; ++b)
                pixel[b] = 0xA5;  // the spare byte stays so
            for (std::size_t k = 0; k < 3; ++k)
                pixel[channelByte[k]] = picture[3 * (w * fromTop + x) + k];
        }
    }
    return out;
}
