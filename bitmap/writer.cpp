#include <filesystem>
#include <fstream>
#include <iostream>

#include "bitmap/bitmap.h"

namespace {

void put16(std::vector<char>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::vector<char>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

// A write that failed leaves no half-written picture behind; a link or a
// device in the file's place is left alone.
void removePartial(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
        std::filesystem::remove(path, ec);
}

}  // namespace

bool writeBitmap(const std::string& path, const std::vector<std::uint8_t>& pixels,
                 std::uint16_t width, std::uint16_t height) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cout << "Couldn't create " << path << "!" << std::endl;
        return false;
    }
    const std::uint32_t pad = width % 4u;
    const std::uint32_t rowBytes = 3u * width + pad;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(height) * rowBytes;

    std::vector<char> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, 54 + dataBytes);
    put32(header, 10, 54);
    put32(header, 14, 40);
    put32(header, 18, width);
    put32(header, 22, height);
    put16(header, 26, 1);
    put16(header, 28, 24);
    put32(header, 34, dataBytes);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));

    std::vector<char> row(rowBytes, 0);
    for (std::size_t y = 0; y < height && file; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t src = 3 * (static_cast<std::size_t>(width) * y + x);
            row[3 * x] = static_cast<char>(pixels.at(src + 2));
            row[3 * x + 1] = static_cast<char>(pixels.at(src + 1));
            row[3 * x + 2] = static_cast<char>(pixels.at(src));
        }
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    file.close();
    if (file.fail()) {
        std::cout << "Couldn't write " << path << "!" << std::endl;
        removePartial(path);
        return false;
    }
    return true;
}

bool saveBitmap(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                std::uint16_t height) {
    return writeBitmap("teos.bmp", pixels, width, height);
}
