// Builds bitmap files in the variants that image editors and libraries write,
// for the reader tests and the fuzzing seeds. Plain standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct BitmapFormat {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool topDown = false;  // stored with a negative height
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;  // 0 none, 1 and 2 run-length, 3 bit fields
    std::uint32_t infoHeaderBytes = 40;
    // Red, green, blue: written for bit fields (after a 40-byte header or
    // inside a larger one) and into every header of 108 bytes or more.
    std::array<std::uint32_t, 3> masks{0x00FF0000, 0x0000FF00, 0x000000FF};
    std::uint32_t gapBytes = 0;  // e.g. a colour table between headers and rows
};

// A file of this format showing picture: red, green, blue bytes, top row first,
// 3 * width * height of them. 24- and 32-bit rows are written for real (a
// 32-bit pixel puts each channel in the byte its mask selects when bit
// fields are on, and 0xA5 in the spare byte); other depths get zero rows of
// the right length.
std::vector<std::uint8_t> makeBitmap(const BitmapFormat& format,
                                     const std::vector<std::uint8_t>& picture);
