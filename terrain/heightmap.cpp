#include <array>
#include <cstddef>
#include <utility>

#include "terrain/terrain.h"

namespace {

constexpr int BlurRadius = 10;
constexpr int WeightOffset = 4;
constexpr std::size_t MapSize = std::size_t{MapWidth} * MapHeight;

using BlurWeights = std::array<float, 2 * BlurRadius + 1>;

// Weight of tap k at index k + 10: 1 / (|k| + 4)^2, a float division.
BlurWeights blurWeights() {
    BlurWeights w{};
    for (int k = -BlurRadius; k <= BlurRadius; ++k) {
        const int n = (k < 0 ? -k : k) + WeightOffset;
        w[k + BlurRadius] = 1.0f / static_cast<float>(n * n);
    }
    return w;
}

// One cell of a pass: 21 taps along one axis, the tap position clamped to the
// map so edge cells repeat. Both sums run in tap order; the quotient is
// truncated, never rounded, which can leave a uniform map one lower.
template <class Tap>
std::uint8_t blurCell(const BlurWeights& w, int at, int last, Tap tap) {
    float sum = 0.0f;
    float weightSum = 0.0f;
    for (int k = -BlurRadius; k <= BlurRadius; ++k) {
        const float wk = w[k + BlurRadius];
        sum += wk * static_cast<float>(tap(clampInt(at + k, 0, last)));
        weightSum += wk;
    }
    return static_cast<std::uint8_t>(static_cast<int>(sum / weightSum));
}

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
    const BlurWeights w = blurWeights();
    HeightMap rows(MapSize);
    for (int x = 0; x < MapWidth; ++x)
        for (int y = 0; y < MapHeight; ++y)
            rows[cell(x, y)] = blurCell(w, x, MapWidth - 1, [&](int c) { return map[cell(c, y)]; });
    for (int x = 0; x < MapWidth; ++x)
        for (int y = 0; y < MapHeight; ++y)
            map[cell(x, y)] =
                blurCell(w, y, MapHeight - 1, [&](int r) { return rows[cell(x, r)]; });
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
