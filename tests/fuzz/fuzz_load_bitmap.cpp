// libFuzzer target for loadBitmap: any input must give either no image and a
// failure or an image of exactly width x height pixels and none, and a plain
// file must read exactly as the byte-by-byte rule gives it.
#include <cstdlib>
#include <optional>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::claimsLargeImage(data, size)) return -1;  // kept out of the corpus
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::vector<std::uint8_t>> image;
    FileReport report;
    {
        const fuzz::InputFile file(data, size);
        image = loadBitmap(file.path, width, height, report);
    }
    fuzz::checkReport(report, image.has_value());
    if (image && (width == 0 || height == 0 || image->size() != 3 * std::uint64_t{width} * height))
        std::abort();

    std::uint32_t w = 0, h = 0;
    unsigned bits = 0;
    if (fuzz::plainHeader(data, size, w, h, bits)) {
        if (!image || width != w || height != h) std::abort();
        if (*image != fuzz::plainImage(data, size, w, h, bits)) std::abort();
    }
    return 0;
}
