// PNG files made by hand for the PNG reader tests and the fuzzing seeds: any
// colour type and depth, the rows unfiltered in zlib's stored blocks, so that
// the reader is checked against files no PNG writer of ours made.
#pragma once

#include <cstdint>
#include <vector>

struct PngFormat {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int bits = 8;
    int colourType = 0;                 // 0 grey, 2 colour, 3 palette, 4 and 6 with alpha
    std::vector<std::uint8_t> palette;  // red, green, blue triples, for colour type 3
};

// The file, with rows as PNG stores them: top row first, samples packed
// big-endian (16 bits) or high bits first (1, 2, 4 bits), each row
// whole bytes long, no filter bytes (they are added).
std::vector<std::uint8_t> makePng(const PngFormat& format, const std::vector<std::uint8_t>& rows);

// The bytes of one stored row of this format.
std::size_t pngRowBytes(const PngFormat& format);

// Whether every chunk of a PNG file is whole and its CRC right, up to IEND.
bool pngChunksValid(const std::vector<std::uint8_t>& file);
