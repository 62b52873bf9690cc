#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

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
    // A picture already there is written over in place and then cut to the
    // new length: truncating it first costs some tenths of a millisecond to
    // a millisecond (its blocks are freed and taken again), more than the
    // write itself. A file that cannot be opened for reading and writing is
    // created or truncated as usual.
    std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cout << "Couldn't create " << path << "!" << std::endl;
        return false;
    }
    const std::uint32_t pad = width % 4u;
    const std::uint32_t rowBytes = 3u * width + pad;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(height) * rowBytes;
    if (pixels.size() < 3 * static_cast<std::size_t>(width) * height)
        throw std::out_of_range("writeBitmap: fewer pixels than width x height");

    // The whole file in one buffer and one write: the stream's own buffer
    // would take some ninety system calls for a picture.
    std::vector<char> bytes(54 + static_cast<std::size_t>(dataBytes), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, 54 + dataBytes);
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, width);
    put32(bytes, 22, height);
    put16(bytes, 26, 1);
    put16(bytes, 28, 24);
    put32(bytes, 34, dataBytes);
    for (std::size_t y = 0; y < height; ++y) {
        char* row = bytes.data() + 54 + y * rowBytes;
        const std::uint8_t* src = pixels.data() + 3 * static_cast<std::size_t>(width) * y;
        for (std::size_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<char>(src[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(src[3 * x]);
        }
    }
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Only a regular file has a size to cut (a device or a pipe reports none).
    std::error_code ec;
    if (!file.fail()) {
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size != bytes.size()) {
            std::filesystem::resize_file(path, bytes.size(), ec);
            if (ec) file.setstate(std::ios::failbit);
        }
    }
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
