#include "trace/fast/sky_depths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/trace.h"

namespace fastroute {
namespace {

constexpr int ColumnsPerPart = 20;
constexpr int Parts = (ImageWidth + ColumnsPerPart - 1) / ColumnsPerPart;

// Whether fillSkyPixel may fill sky pixel (c, r) after any fills before it:
// a tap counts if it is surface, or sky and before the pixel in the order
// (a fill only ever turns such a pixel into surface). A pixel it cannot
// fill keeps its depth, so the fills of the others see the same taps as in
// the whole walk.
bool mayFill(const DepthBuffer& depth, int c, int r) {
    int count = 0;
    forSkyTaps(c, r, [&](int x, int y) {
        const float d = depth[ImageWidth * y + x];
        const bool before = x < c || (x == c && y < r);
        count += d < SurfaceLimit || (before && d > SurfaceLimit);
    });
    return count > 6;
}

}  // namespace

void fillSkyDepthsFast(DepthBuffer& depth, WorkerPool& pool) {
    // Alone, the search would only add its pass to the fills.
    if (pool.size() == 1) {
        fillSkyDepths(depth);
        return;
    }
    // Per part of neighbouring columns, its pixels that may fill, in order.
    std::vector<std::vector<std::uint32_t>> fills(Parts);
    parallelForSlots(pool, Parts, Parts, [&](int, int first, int last) {
        for (int part = first; part < last; ++part)
            for (int c = ColumnsPerPart * part;
                 c < std::min(ImageWidth, ColumnsPerPart * (part + 1)); ++c)
                for (int r = 0; r < ImageHeight; ++r)
                    if (depth[ImageWidth * r + c] > SurfaceLimit && mayFill(depth, c, r))
                        fills[static_cast<std::size_t>(part)].push_back(
                            static_cast<std::uint32_t>(ImageHeight * c + r));
    });
    for (const auto& part : fills)
        for (const std::uint32_t pixel : part)
            fillSkyPixel(depth, static_cast<int>(pixel / ImageHeight),
                         static_cast<int>(pixel % ImageHeight));
}

}  // namespace fastroute
