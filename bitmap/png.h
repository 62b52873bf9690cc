// Reading and writing PNG files (through stb's image reader and writer).
//
// Like the bitmap readers and writers (bitmap.h), these add what they have to
// say to the caller's report and print nothing, and each has a printing form
// without the report. A file the readers refuse gives nothing and a failure
// whose line is "Couldn't open <path>!" (loadGreyPng) or "Couldn't open file
// <path>!" (loadPngRgb) for a file that cannot be opened, otherwise
// "Couldn't read <path>: <reason>!". They check the size in the header before
// decoding, so their memory follows the size the file declares. The writers
// write through writeFileSafely (file_output.h), with its failures; a side
// below 1 (or a picture too large for stb's counts) fails with "Couldn't
// create <path>!" and a hint, and fewer samples than width x height throw
// std::out_of_range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/report.h"

// A grey picture: sample (x, y) at width * y + x, row 0 the picture's top row.
// 8-bit samples are kept as 0..255 (bits 8), 16-bit ones as 0..65535 (bits 16).
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;
    int bits = 0;
};

// Sides of a grey PNG that loadGreyPng takes.
inline constexpr int MinGreySide = 2;
inline constexpr int MaxGreySide = 16384;

// A grey PNG of 8 or 16 bits; an alpha channel is dropped. Colour and palette
// pictures, 1, 2 or 4 bits and sides outside MinGreySide..MaxGreySide are
// refused with the reason.
std::optional<GreyImage> loadGreyPng(const std::string& path, FileReport& report);

// A PNG of at most 8 bits a sample (grey, grey and alpha, colour, colour and
// alpha, palette) as red, green, blue bytes in loadBitmap's layout: top row
// first, pixel (x, y) channel k at 3 * (width * y + x) + k; alpha is dropped.
// Sizes are limited as for loadBitmap, and 16-bit files are refused. width and
// height are 0 when the file cannot be opened or is no PNG, and the header's
// values once it has one.
std::optional<std::vector<std::uint8_t>> loadPngRgb(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height, FileReport& report);

// Grey PNGs of 16 and 8 bits, samples as in GreyImage (row 0 the top row).
bool writeGreyPng16(const std::string& path, const std::vector<std::uint16_t>& samples, int width,
                    int height, FileReport& report);
bool writeGreyPng8(const std::string& path, const std::vector<std::uint8_t>& samples, int width,
                   int height, FileReport& report);

// An 8-bit colour PNG of red, green, blue bytes, pixel (x, y) channel k at
// 3 * (width * y + x) + k; buffer row 0 is the picture's top row, or its
// bottom row with bottomRowFirst (the layout savePicture takes).
bool writeRgbPng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width,
                 int height, bool bottomRowFirst, FileReport& report);

// The forms that print their report on the console as it comes.
std::optional<GreyImage> loadGreyPng(const std::string& path);
bool writeGreyPng16(const std::string& path, const std::vector<std::uint16_t>& samples, int width,
                    int height);
bool writeGreyPng8(const std::string& path, const std::vector<std::uint8_t>& samples, int width,
                   int height);
bool writeRgbPng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width,
                 int height, bool bottomRowFirst);
