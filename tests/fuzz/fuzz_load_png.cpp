// libFuzzer target for the PNG readers: any input must give either no image
// and a failure or one of the size its header gives, within the readers'
// limits, with 8-bit grey samples below 256, and no failure.
#include <cstdlib>
#include <optional>
#include <vector>

#include "bitmap/png.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::uint32_t bigEndian32(const std::uint8_t* d) {
    return static_cast<std::uint32_t>(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
}

// An input whose header declares a picture of more than 4 MiB of samples:
// stb takes memory for all of it before it finds the data missing, which
// costs the fuzzer time and finds nothing the unit tests do not cover.
bool claimsLargePicture(const std::uint8_t* d, std::size_t size) {
    if (size < 24) return false;
    return std::uint64_t{bigEndian32(d + 16)} * bigEndian32(d + 20) * 8 > (std::uint64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsLargePicture(data, size)) return -1;  // kept out of the corpus
    std::optional<GreyImage> grey;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::vector<std::uint8_t>> rgb;
    FileReport greyReport, rgbReport;
    {
        const fuzz::InputFile file(data, size);
        grey = loadGreyPng(file.path, greyReport);
        rgb = loadPngRgb(file.path, width, height, rgbReport);
    }
    fuzz::checkReport(greyReport, grey.has_value());
    fuzz::checkReport(rgbReport, rgb.has_value());
    if (grey) {
        const bool sides = grey->width >= MinGreySide && grey->width <= MaxGreySide &&
                           grey->height >= MinGreySide && grey->height <= MaxGreySide;
        if (!sides || (grey->bits != 8 && grey->bits != 16) ||
            grey->samples.size() != std::size_t(grey->width) * std::size_t(grey->height))
            std::abort();
        if (grey->bits == 8)
            for (const std::uint16_t v : grey->samples)
                if (v > 255) std::abort();
        if (std::uint32_t(grey->width) != bigEndian32(data + 16) ||
            std::uint32_t(grey->height) != bigEndian32(data + 20))
            std::abort();
    }
    if (rgb && (width == 0 || height == 0 || rgb->size() != 3 * std::uint64_t{width} * height))
        std::abort();
    return 0;
}
