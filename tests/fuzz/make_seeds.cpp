// Writes the seed corpus of the fuzz targets: the bitmap and PNG variants that
// image editors and libraries write, and the broken files the readers refuse.
//   make_fuzz_seeds OUTDIR   ->   OUTDIR/bitmap/*.bmp, OUTDIR/height_map/*.bmp,
//                                 OUTDIR/png/*.png
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/png.h"
#include "tests/bitmap/png_builder.h"
#include "tests/support/bitmap_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills every sample with i * 37 + i / 7, cut to a byte, so each run writes the same files. The
// second term shifts the pattern every 7 bytes, and without it the bytes would repeat every 256.
// Byte 7, for example, is 259 + 1 = 260, stored as 4. A width or height of zero gives an empty
// vector.
Bytes picture(std::size_t width, std::size_t height) {
    Bytes p(3 * width * height);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return p;
}

BitmapFormat format(std::uint32_t width, std::uint32_t height, std::uint16_t bits = 24,
                    std::uint32_t compression = 0, std::uint32_t info = 40, bool topDown = false) {
    // Fields not set here, such as masks and gapBytes, keep the defaults of BitmapFormat, and
    // callers that need others set them before make().
    BitmapFormat s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bits;
    s.compression = compression;
    s.infoHeaderBytes = info;
    s.topDown = topDown;
    return s;
}

// The samples are always 3 bytes per pixel, whatever s.bitsPerPixel says.
Bytes make(const BitmapFormat& s) { return makeBitmap(s, picture(s.width, s.height)); }

// Works on its own copy, so a seed already in a list stays whole. A size above the length would
// pad with zeros instead of cutting.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
    // A failed open leaves the stream in a failed state in which write does nothing, so the test
    // at the end reports it too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTDIR\n");
        // Exit code 2 stands for wrong usage, 1 for a file that could not be written.
        return 2;
    }
    const std::filesystem::path out = argv[1];
    struct Seed {
        std::string name;
        Bytes bytes;
    };
    std::vector<Seed> bitmaps;
    // Rows of 3, 6, 9 and 12 bytes need 1, 2, 3 and 0 bytes of padding to reach a multiple of 4,
    // so the four widths cover each padding length.
    for (std::uint32_t w = 1; w <= 4; ++w)
        bitmaps.push_back({"plain24_w" + std::to_string(w), make(format(w, 3))});
    bitmaps.push_back({"plain32", make(format(4, 3, 32))});
    bitmaps.push_back({"bitfields", make(format(4, 3, 32, 3))});
    BitmapFormat odd = format(4, 3, 32, 3);
    // Whole-byte masks out of their usual order. The byte 0x00FF0000 belongs to none of them.
    odd.masks = {0x000000FF, 0xFF000000, 0x0000FF00};
    bitmaps.push_back({"bitfields_odd_masks", make(odd)});
    BitmapFormat rgba = format(3, 2, 32, 3, 124, true);
    rgba.masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
    bitmaps.push_back({"v5_bitfields_top_down", make(rgba)});
    bitmaps.push_back({"v5_24", make(format(3, 2, 24, 0, 124))});
    bitmaps.push_back({"v4_24", make(format(3, 2, 24, 0, 108))});
    bitmaps.push_back({"top_down_24", make(format(3, 3, 24, 0, 40, true))});
    BitmapFormat table = format(2, 2);
    table.gapBytes = 64;
    bitmaps.push_back({"gap_before_rows", make(table)});
    bitmaps.push_back({"bits8", make(format(4, 2, 8))});
    BitmapFormat rgb565 = format(4, 2, 16, 3);
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    bitmaps.push_back({"bits16_565", make(rgb565)});
    bitmaps.push_back({"rle8", make(format(4, 2, 8, 1))});
    BitmapFormat tenBit = format(2, 2, 32, 3);
    // Three fields of ten bits, wider than a byte, with the top two bits of the pixel unused.
    tenBit.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    bitmaps.push_back({"masks_10_bit", make(tenBit)});
    // The headers take 14 + 40 = 54 bytes, so 40 ends inside the info header. The next seed's 60
    // leaves 6 bytes, two pixels, of the first row.
    bitmaps.push_back({"cut_in_header", cut(make(format(3, 2)), 40)});
    bitmaps.push_back({"cut_in_rows", cut(make(format(3, 2)), 60)});
    bitmaps.push_back({"zero_width", make(format(0, 2))});
    bitmaps.push_back({"huge", cut(make(format(1, 1)), 54)});
    // Byte 21 is the top byte of the little-endian width, which turns 1 into 0x7F000001. Three
    // bytes per pixel of such a row no longer fit in 32 bits.
    bitmaps.back().bytes[21] = 0x7F;
    bitmaps.push_back({"offset_outside", make(format(2, 2))});
    // Byte 10 is the low byte of the offset to the rows. It now says 200, while two rows of 8
    // bytes end at 54 + 16 = 70.
    bitmaps.back().bytes[10] = 200;

    std::vector<Seed> maps;
    maps.push_back({"plain24", make(format(192, 128))});
    // A row is 192 * 3 = 576 bytes and needs no padding, so the cut falls exactly at the end of
    // the first stored row.
    maps.push_back({"plain24_one_row", cut(make(format(192, 128)), 54 + 576)});
    // 138 is 14 + 124 bytes of headers. The 600 bytes after them are one row and 24 bytes of the
    // next.
    maps.push_back({"v5_header_only", cut(make(format(192, 128, 24, 0, 124)), 138 + 600)});
    maps.push_back(
        {"top_down_header_only", cut(make(format(192, 128, 24, 0, 40, true)), 54 + 600)});
    // 66 is 14 + 40 bytes of headers and three masks of 4 bytes. A 32-bit row is 768 bytes, so 800
    // reach into the second.
    maps.push_back({"bitfields_header_only", cut(make(format(192, 128, 32, 3)), 66 + 800)});
    maps.push_back({"plain32_header_only", cut(make(format(192, 128, 32)), 54 + 800)});
    maps.push_back({"wrong_size", make(format(4, 3))});

    // PNG: every colour type and depth, unfiltered, and filtered files of our writers.
    std::vector<Seed> pngs;
    const Bytes palette = picture(4, 1);
    // Only the first entry names std::pair, because the element type of the list is deduced from
    // it.
    for (const auto& [colourType, bits] : {std::pair{0, 1},
                                           {0, 4},
                                           {0, 8},
                                           {0, 16},
                                           {2, 8},
                                           {2, 16},
                                           {3, 2},
                                           {3, 8},
                                           {4, 8},
                                           {4, 16},
                                           {6, 8}}) {
        PngFormat f{3, 2, bits, colourType, colourType == 3 ? palette : Bytes{}};
        // picture() returns three bytes per unit of width: for rows of n bytes it makes 6n, and
        // the resize keeps the 2n that two rows need.
        Bytes rows = picture(pngRowBytes(f), 2);
        rows.resize(2 * pngRowBytes(f));
        // The palette has four entries, so 8-bit indexes are folded into 0 to 3. Two-bit indexes
        // cannot go beyond 3.
        if (colourType == 3 && bits == 8)
            for (std::uint8_t& v : rows) v %= 4;
        pngs.push_back({"type" + std::to_string(colourType) + "_bits" + std::to_string(bits),
                        makePng(f, rows)});
    }
    // Index 2 is type0_bits8, so reordering the list above changes which file is cut. The 20 bytes
    // lost are the 12-byte IEND chunk and the last 8 bytes before it.
    pngs.push_back({"cut_in_data", cut(pngs[2].bytes, pngs[2].bytes.size() - 20)});
    // 20 bytes hold the signature (8), the length and type of IHDR (8) and the width (4), and end
    // before the height.
    pngs.push_back({"cut_in_header", cut(pngs[2].bytes, 20)});

    // The tuples hold pointers, so the seed lists are not copied.
    for (const auto& [dir, seeds, ending] :
         {std::tuple{"bitmap", &bitmaps, ".bmp"}, std::tuple{"height_map", &maps, ".bmp"},
          std::tuple{"png", &pngs, ".png"}}) {
        std::filesystem::create_directories(out / dir);
        for (const Seed& s : *seeds)
            if (!write(out / dir / (s.name + ending), s.bytes)) {
                std::fprintf(stderr, "cannot write %s\n", (out / dir / s.name).c_str());
                return 1;
            }
    }
    // Takes bits 8 to 23 of each product as a sample: i = 1 gives 0x9E3779B1 and so 0x3779. These
    // files go into the png directory, which the loop above has to create first.
    std::vector<std::uint16_t> heights(9 * 7);
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = static_cast<std::uint16_t>(i * 2654435761u >> 8);
    const Bytes colour = picture(9, 7);
    const bool written =
        writeGreyPng16((out / "png" / "written_grey16.png").string(), heights, 9, 7) &&
        writeGreyPng8((out / "png" / "written_grey8.png").string(),
                      Bytes(colour.begin(), colour.begin() + 63), 9, 7) &&
        writeRgbPng((out / "png" / "written_rgb.png").string(), colour, 9, 7, true);
    return written ? 0 : 1;
}
