// libFuzzer target for loadHeightMap: any input must give either no map and a
// failure or a full 192 x 128 one and none, and a plain file must give the
// blue bytes of its stored rows: the first byte of each pixel from offset 54 on.
#include <cstdlib>
#include <optional>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<HeightMap> map;
    FileReport report;
    {
        const fuzz::InputFile file(data, size);
        map = loadHeightMap(file.path, "", report);
    }
    fuzz::checkReport(report, map.has_value());
    if (map && map->size() != std::size_t{MapWidth} * MapHeight) std::abort();

    std::uint32_t w = 0, h = 0;
    unsigned bits = 0;
    if (fuzz::plainHeader(data, size, w, h, bits) && w == MapWidth && h == MapHeight) {
        if (!map) std::abort();
        for (std::size_t i = 0; i < map->size(); ++i)
            if ((*map)[i] != fuzz::byteAt(data, size, 54 + bits / 8 * i)) std::abort();
    }
    return 0;
}
