#include "terrain/heightmap.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/parallel.h"
#include "terrain/blur.h"

namespace {

constexpr std::size_t MapSize = std::size_t{MapWidth} * MapHeight;

std::size_t cell(int x, int y) { return std::size_t{MapWidth} * y + x; }

// With the scale factor 1 each cell is a float sum of one height, so the copy
// equals its source.
HeightMap scaledCopy(const HeightMap& source) {
    HeightMap out(MapSize);
    for (std::size_t i = 0; i < MapSize; ++i) {
        const float sum = 0.0f + static_cast<float>(source[i]);
        out[i] = static_cast<std::uint8_t>(static_cast<int>(sum));
    }
    return out;
}

}  // namespace

void blurHeightMap(HeightMap& map) {
    // Some microseconds of work: the calling thread alone.
    WorkerPool alone(1);
    blurHeights(map.data(), MapWidth, MapHeight, alone);
}

HeightMap scaleDownHeightMap(HeightMap&& map) {
    HeightMap source = std::move(map);
    HeightMap reduced = scaledCopy(source);
    source = HeightMap();  // released before the result is made
    HeightMap result = scaledCopy(reduced);
    return result;
}

int gridHeight(const HeightMap& map, int x, int z) {
    return (255 - map[cell(x, MapHeight - 1 - z)]) >> 3;
}
