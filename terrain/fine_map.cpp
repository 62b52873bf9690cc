#include "terrain/fine_map.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "terrain/blur.h"

FineHeightMap fineHeightMapOf(std::vector<std::uint16_t> samples, int width, int height, int bits,
                              WorkerPool& pool) {
    // 257 * b spreads a byte over the 16-bit range: 0 to 0, 255 to 65535.
    const int scale = bits == 8 ? 257 : 1;
    const auto row = static_cast<std::size_t>(width);
    // Rows of a few hundred thousand samples a thread, or the threads cost more than they save.
    const int workers =
        workersFor(height, pool.size(), std::max(1, (1 << 18) / std::max(1, width)));
    parallelFor(pool, height, workers, [&](int begin, int end) {
        for (std::size_t i = begin * row; i < end * row; ++i)
            samples[i] = static_cast<std::uint16_t>(65535 - scale * samples[i]);
    });
    return FineHeightMap{width, height, std::move(samples)};
}

void blurFineHeightMap(FineHeightMap& map, WorkerPool& pool) {
    blurHeights(map.values.data(), map.width, map.height, pool);
}
