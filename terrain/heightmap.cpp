#include <array>
#include <cstddef>
#include <utility>
#include <vector>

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

// The sum of the weights in tap order, the divisor of every cell.
float weightSum(const BlurWeights& w) {
    float sum = 0.0f;
    for (float wk : w) sum += wk;
    return sum;
}

// One row of a pass: each cell's sum of its 21 taps in tap order, all cells
// of the row together (tapRow(k) gives tap k of every cell, tap positions
// clamped to the map so edge cells repeat); each cell sees the same float
// operations as alone. The quotient is truncated, never rounded, which can
// leave a uniform map one lower.
template <class TapRow>
void blurRow(const BlurWeights& w, float divisor, TapRow tapRow, std::uint8_t* out) {
    std::array<float, MapWidth> sum{};
    for (int k = 0; k < 2 * BlurRadius + 1; ++k) {
        const float wk = w[static_cast<std::size_t>(k)];
        const float* taps = tapRow(k);
        for (int x = 0; x < MapWidth; ++x) sum[x] += wk * taps[x];
    }
    for (int x = 0; x < MapWidth; ++x)
        out[x] = static_cast<std::uint8_t>(static_cast<int>(sum[x] / divisor));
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
    const float divisor = weightSum(w);
    // Along the rows: a row padded with its edge heights, tap k of cell x at
    // x + k.
    HeightMap rows(MapSize);
    std::array<float, MapWidth + 2 * BlurRadius> padded{};
    for (int y = 0; y < MapHeight; ++y) {
        for (int i = 0; i < MapWidth + 2 * BlurRadius; ++i)
            padded[static_cast<std::size_t>(i)] =
                static_cast<float>(map[cell(clampInt(i - BlurRadius, 0, MapWidth - 1), y)]);
        blurRow(
            w, divisor, [&](int k) { return padded.data() + k; }, &rows[cell(0, y)]);
    }
    // Down the columns: tap k of row y is row y + k - 10.
    std::vector<float> heights(rows.begin(), rows.end());
    for (int y = 0; y < MapHeight; ++y)
        blurRow(
            w, divisor,
            [&](int k) {
                return &heights[cell(0, clampInt(y + k - BlurRadius, 0, MapHeight - 1))];
            },
            &map[cell(0, y)]);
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
