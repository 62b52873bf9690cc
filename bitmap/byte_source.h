// Where the bitmap readers take their bytes from: an open file, or in the
// tests a stand-in that ends or fails where it is told to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/report.h"
#include "common/common.h"

struct ByteSource {
    // The size in bytes when it is known (a regular file); nothing for a pipe
    // or a device.
    std::optional<std::uint64_t> size;
    // Reads n bytes into dst, or passes over them when dst is null, and gives
    // how many there were: fewer than n at the end of the source, or when a
    // read fails, which also sets error to the failure's errno value.
    std::function<std::uint64_t(std::uint8_t* dst, std::uint64_t n, int& error)> read;
};

// A file opened for reading, closed when the object goes. handle stays -1
// when the file cannot be opened or is a folder.
struct InputFile {
    int handle = -1;
    std::optional<std::uint64_t> size;
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Reads this file, which must outlive the source.
    ByteSource source();
};

struct BitmapSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The readers of bitmap.h once the file is open; path names it in the report.
// With need, a bitmap of another size fails with
// "<path> is W x H pixels, not <width> x <height>!" before any pixel is read.
std::optional<HeightMap> loadHeightMapFrom(ByteSource& source, const std::string& path,
                                           const std::string& greyPng, FileReport& report);
std::optional<std::vector<std::uint8_t>> loadBitmapFrom(ByteSource& source, const std::string& path,
                                                        std::uint32_t& width, std::uint32_t& height,
                                                        std::optional<BitmapSize> need,
                                                        FileReport& report);
