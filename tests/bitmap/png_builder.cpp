/*
 * Assembles a PNG in memory from raw rows: makePng checks their length, writes the signature, then
 * hands the IHDR, optional PLTE, IDAT and IEND data to chunk, which adds length and CRC. The rows
 * get a zero filter byte each and pass through storedZlib uncompressed, so byte positions in the
 * file can be worked out by hand. pngChunksValid walks such a file with the same crc32, but looks
 * at neither the signature nor the pixels.
 */
#include "tests/bitmap/png_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The masked term is the polynomial when the low bit is set and zero otherwise, so no
        // branch is needed.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, hence a start taken after put32.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// zlib around stored blocks of at most 65535 bytes.
Bytes storedZlib(const Bytes& raw) {
    Bytes z{0x78, 0x01};
    std::size_t at = 0;
    // Runs once even for empty input, since the stream needs a final block; 65536 bytes give a
    // block of 65535 marked 0 and one of 1 byte marked 1.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFF));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

int samplesPerPixel(int colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
    }
    return 1;
}

}  // namespace

std::size_t pngRowBytes(const PngFormat& f) {
    // Rounds up to whole bytes: 3 palette pixels of 4 bits are 12 bits, so 2 bytes.
    return (std::size_t{f.width} * samplesPerPixel(f.colourType) * f.bits + 7) / 8;
}

std::vector<std::uint8_t> makePng(const PngFormat& f, const std::vector<std::uint8_t>& rows) {
    const std::size_t rowBytes = pngRowBytes(f);
    if (rows.size() != rowBytes * f.height)
        throw std::invalid_argument("makePng: rows of the wrong length");
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header;
    put32(header, f.width);
    put32(header, f.height);
    header.insert(header.end(), {static_cast<std::uint8_t>(f.bits),
                                 static_cast<std::uint8_t>(f.colourType), 0, 0, 0});
    chunk(out, "IHDR", header);
    if (!f.palette.empty()) chunk(out, "PLTE", f.palette);
    Bytes raw;
    for (std::uint32_t y = 0; y < f.height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * y),
                   rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * (y + 1)));
    }
    chunk(out, "IDAT", storedZlib(raw));
    chunk(out, "IEND", {});
    return out;
}

bool pngChunksValid(const std::vector<std::uint8_t>& file) {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 |
               file[at + 3];
    };
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = u32(at);
        // 12 is the length, type and CRC fields together. This has to come before the CRC check,
        // which reads length + 4 bytes from the type on.
        if (at + 12 + length > file.size()) return false;
        if (crc32(file.data() + at + 4, length + 4) != u32(at + 8 + length)) return false;
        // IEND counts only as the last thing in the file: bytes after it make the answer false.
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IEND")
            return at + 12 == file.size();
        at += 12 + length;
    }
    return false;
}
