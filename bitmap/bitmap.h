// Reading and writing uncompressed bitmap files.
//
// Every failure prints one line on standard output and gives no image (or
// false); nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/common.h"

// Reads the height map "malli.bmp" (or path): the blue byte of each pixel,
// cell (x, y) at 192 * y + x with row 0 the first stored (bottom) row.
std::optional<HeightMap> loadHeightMap(const std::string& path = "malli.bmp");

// Reads a 24- or 32-bit bitmap as red, green, blue bytes, top row first:
// pixel (x, y) channel k at 3 * (width * y + x) + k. width and height are set
// to 0 when the file cannot be opened, and to the header's values when its
// format is refused.
std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height);

// Writes pixels (red, green, blue; buffer row 0 becomes the bottom row) as a
// plain 24-bit bitmap at path. Prints "Couldn't create <path>!" or
// "Couldn't write <path>!" and removes a partial file on failure.
bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height);

// writeBitmap to "teos.bmp".
bool saveBitmap(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                std::uint16_t height);
