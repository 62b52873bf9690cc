// Reading and writing uncompressed bitmap files, and saving the picture.
//
// Every reader and writer adds what it has to say to the caller's report
// (report.h): a reader that refuses a file gives no image and a failure, a
// writer that fails gives false and a failure; nothing is printed. Each also
// has a form without the report that prints it as it comes, for callers with
// nothing to add. Nothing here throws but for a caller's buffer too short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/report.h"
#include "common/common.h"

// Both readers follow the header: the pixel rows at the offset in bytes
// 10..13, an information header of 40 bytes or more, a negative height for
// rows stored top row first, 24 or 32 bits per pixel, no compression or (32
// bits only) bit-field masks of whole bytes. They read the header first and
// then only the rows, so their memory follows the size the header declares.
// Bytes past the end of the file count as 255; bytes after the rows are not
// read; a file cut short in its rows gets a warning ("Warning: <path> is cut
// short: ..."). A file they cannot read gives no image and a failure whose line
// is one of
//   "Couldn't open <path>!" (height map), "Couldn't open file <path>!" (bitmap),
//   "Bitmap format <bits> bits per pixel not supported!" (with a hint naming
//   the file and what to save it as),
//   "Couldn't read <path>: <reason>!" for every other refusal, and for a
//   failed read with the system's reason (a failed read is no end of file).
// Sizes are refused above these limits (and a width or height of 0); a file
// too large is refused by the size the file system gives, unread:
inline constexpr std::uint32_t MaxBitmapSide = 65535;
inline constexpr std::uint64_t MaxBitmapImageBytes = std::uint64_t{1} << 28;  // 3 * width * height
inline constexpr std::uint64_t MaxBitmapFileBytes = std::uint64_t{1} << 29;

// Reads the height map at path, which must be 192 x 128: the
// blue byte of each pixel, cell (x, y) at 192 * y + x with row 0 the bottom
// row of the picture.
// greyPng, when not empty, is named by the hint for a bit depth it refuses as
// the other way to give the heights.
std::optional<HeightMap> loadHeightMap(const std::string& path, const std::string& greyPng,
                                       FileReport& report);

// Reads a 24- or 32-bit bitmap as red, green, blue bytes, top row first:
// pixel (x, y) channel k at 3 * (width * y + x) + k. width and height are set
// to 0 when the file cannot be opened or its header is cut short, and to the
// header's values (height without its sign) when its format is refused.
std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height, FileReport& report);

// loadBitmap of a picture that must be width x height: another size fails with
// "<path> is W x H pixels, not <width> x <height>!" before any pixel is read.
std::optional<std::vector<std::uint8_t>> loadBitmapOfSize(const std::string& path,
                                                          std::uint32_t width, std::uint32_t height,
                                                          FileReport& report);

// Whether savePicture knows the format of path's ending: ".bmp" or ".png",
// in any case.
bool pictureFormatKnown(const std::string& path);

// Writes pixels (red, green, blue, pixel (x, y) channel k at
// 3 * (width * y + x) + k; buffer row 0 becomes the bottom row of the picture)
// as path, in the format of its ending: a plain 24-bit bitmap for ".bmp", an
// 8-bit colour PNG of the same picture, the same way up, for ".png". Another
// ending is refused with false and no failure. The file is written whole or
// not at all, with writeFileSafely's failures (file_output.h). Sides are 1 to
// 65535; fewer pixels than width x height throw std::out_of_range.
bool savePicture(const std::string& path, const std::vector<std::uint8_t>& pixels, int width,
                 int height, FileReport& report);

// savePicture as a bitmap whatever path's ending.
bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height, FileReport& report);

// savePicture to "teos.bmp".
bool saveBitmap(const std::vector<std::uint8_t>& pixels, std::uint16_t width, std::uint16_t height,
                FileReport& report);

// The forms that print their report on the console as it comes
// (printReport on standard output and standard error).
std::optional<HeightMap> loadHeightMap(const std::string& path, const std::string& greyPng = {});
std::optional<std::vector<std::uint8_t>> loadBitmap(const std::string& path, std::uint32_t& width,
                                                    std::uint32_t& height);
bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height);
