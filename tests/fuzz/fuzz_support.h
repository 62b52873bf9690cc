// Shared by the fuzz targets: hands the input to a reader as a file, and the
// readers' byte-by-byte rule for plain files to compare against.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// The readers take a path; each process (fork mode runs several) writes its
// input to a file of its own, which is removed after each call.
struct InputFile {
    std::string path;
    InputFile(const std::uint8_t* data, std::size_t size) {
        static const std::string name = [] {
            const std::filesystem::path dir = std::filesystem::exists("/dev/shm")
                                                  ? "/dev/shm"
                                                  : std::filesystem::temp_directory_path();
            return (dir / ("landscape-fuzz-" + std::to_string(getpid()) + ".bmp")).string();
        }();
        path = name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    ~InputFile() { std::filesystem::remove(path); }
};

// A reader's report must say why exactly when it gives nothing: one line, and
// a hint of one line or none, never a failure beside an image.
inline void checkReport(const FileReport& report, bool gaveImage) {
    if (gaveImage == report.failure.has_value()) std::abort();
    if (report.failure &&
        (report.failure->line.empty() || report.failure->line.find('\n') != std::string::npos ||
         report.failure->hint.find('\n') != std::string::npos))
        std::abort();
}

inline std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    return at < size ? data[at] : 255;
}

inline std::uint32_t u32(const std::uint8_t* d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// An input whose header asks for an image of more than 1 MiB that the readers
// would accept. Reading it only fills a large buffer with 255 (the unit tests
// cover that); left to the fuzzer such inputs take most of its time.
inline bool claimsLargeImage(const std::uint8_t* d, std::size_t size) {
    if (size < 26) return false;
    const std::uint64_t width = u32(d, 18);
    std::uint64_t height = u32(d, 22);
    if (height >= 0x80000000u) height = 0x100000000u - height;
    const std::uint64_t bytes = 3 * width * height;
    return width <= MaxBitmapSide && height <= MaxBitmapSide && bytes > (std::uint64_t{1} << 20) &&
           bytes <= MaxBitmapImageBytes;
}

// A complete plain header: the signature "BM", rows at 54, 40-byte header,
// no compression, bottom-up rows, 24 or 32 bits, a size the readers accept.
inline bool plainHeader(const std::uint8_t* d, std::size_t size, std::uint32_t& width,
                        std::uint32_t& height, unsigned& bits) {
    if (size < 54 || size > MaxBitmapFileBytes) return false;
    width = u32(d, 18);
    height = u32(d, 22);
    bits = d[28] | d[29] << 8;
    return d[0] == 'B' && d[1] == 'M' && u32(d, 10) == 54 && u32(d, 14) == 40 && u32(d, 30) == 0 &&
           (bits == 24 || bits == 32) && width > 0 && height > 0 && width <= MaxBitmapSide &&
           height <= MaxBitmapSide && 3 * std::uint64_t{width} * height <= MaxBitmapImageBytes;
}

// A plain file read the slow way: one byte at a time from offset 54, rows
// bottom-up, 4 - (3 * width) mod 4 padding bytes after a 24-bit row whose
// width is not a multiple of four.
inline Bytes plainImage(const std::uint8_t* d, std::size_t size, std::uint32_t width,
                        std::uint32_t height, unsigned bits) {
    Bytes image(3 * std::size_t{width} * height);
    std::uint64_t pos = 54;
    for (std::uint64_t j = 0; j < height; ++j) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::size_t at = 3 * (width * (height - 1 - j) + x);
            image[at + 2] = byteAt(d, size, pos++);
            image[at + 1] = byteAt(d, size, pos++);
            image[at + 0] = byteAt(d, size, pos++);
            if (bits == 32) ++pos;
        }
        if (bits == 24 && width % 4 != 0) pos += 4 - (3 * std::uint64_t{width}) % 4;
    }
    return image;
}

}  // namespace fuzz
