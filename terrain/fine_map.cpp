#include "terrain/fine_map.h"

#include <cstddef>

#include "terrain/blur.h"

FineHeightMap fineHeightMapOf(const std::vector<std::uint16_t>& samples, int width, int height,
                              int bits) {
    FineHeightMap map{width, height, {}};
    map.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // 257 * b spreads a byte over the 16-bit range: 0 to 0, 255 to 65535.
    const int scale = bits == 8 ? 257 : 1;
    for (std::size_t i = 0; i < map.values.size(); ++i)
        map.values[i] = static_cast<std::uint16_t>(65535 - scale * samples[i]);
    return map;
}

void blurFineHeightMap(FineHeightMap& map, WorkerPool& pool) {
    blurHeights(map.values.data(), map.width, map.height, pool);
}
