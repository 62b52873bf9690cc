// The sky depths on all cores against fillSkyDepths: the same bits on depth
// planes where fills enable later fills, for any pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/parallel.h"
#include "trace/fast/sky_depths.h"
#include "trace/trace.h"

namespace {

// Surface blobs on sky, thinned at random: many sky pixels have six or seven
// surface taps, so filling one often makes its next neighbours fill, down a
// column and into the next. Some taps are not a number or exactly the limit,
// which neither count nor fill.
DepthBuffer randomPlane(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DepthBuffer depth(PixelCount, SkyDepth);
    const float density = 0.55f + 0.1f * static_cast<float>(seed % 4);
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = 0; x < ImageWidth; ++x) {
            const bool blob = (x / 37 + y / 23 + static_cast<int>(seed)) % 3 != 0;
            const float u = unit(random);
            float& d = depth[ImageWidth * y + x];
            if (blob && u < density)
                d = 1.0f + 400.0f * unit(random);
            else if (u > 0.999f)
                d = std::nanf("");
            else if (u > 0.998f)
                d = SurfaceLimit;
        }
    return depth;
}

TEST(FillSkyDepthsFast, SameBitsAsTheLiteralFillOnAnyPool) {
    for (const int workers : {1, 2, 5, 16}) {
        WorkerPool pool(workers);
        for (unsigned seed = 0; seed < 8; ++seed) {
            DepthBuffer literal = randomPlane(seed);
            DepthBuffer fast = literal;
            fillSkyDepths(literal, ClassicPicture);
            fastroute::fillSkyDepthsFast(fast, ClassicPicture, pool);
            EXPECT_EQ(std::memcmp(literal.data(), fast.data(), literal.size() * sizeof(float)), 0)
                << workers << " workers, seed " << seed;
        }
    }
}

}  // namespace

// --- At any picture size ----------------------------------------------------------

namespace {

// The three kinds of plane at any size: surface blobs on sky as above; sky
// everywhere but for surface islands; surface everywhere but for sky holes
// from one pixel to three blocks wide, which the fill creeps into. Some holes
// and islands lie on the picture's border.
enum class Plane { Blobs, Islands, Holes };

DepthBuffer planeOf(Plane kind, unsigned seed, PictureSize size) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int width = size.width, height = size.height;
    const int side = 2 * skyBlockReach(size) + 1;
    DepthBuffer depth(static_cast<std::size_t>(pixelCount(size)),
                      kind == Plane::Holes ? 1.0f : SkyDepth);
    auto at = [&](int x, int y) -> float& {
        return depth[static_cast<std::size_t>(width * clampInt(y, 0, height - 1) +
                                              clampInt(x, 0, width - 1))];
    };
    if (kind == Plane::Blobs) {
        const float density = 0.55f + 0.1f * static_cast<float>(seed % 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool blob = (x / 37 + y / 23 + static_cast<int>(seed)) % 3 != 0;
                const float u = unit(random);
                if (blob && u < density)
                    at(x, y) = 1.0f + 400.0f * unit(random);
                else if (u > 0.999f)
                    at(x, y) = std::nanf("");
                else if (u > 0.998f)
                    at(x, y) = SurfaceLimit;
            }
        return depth;
    }
    // Every other hole a single pixel, which fills at once.
    const int squares = std::max(8, pixelCount(size) / (20 * side * side));
    std::uniform_int_distribution<int> column(-side, width), row(-side, height),
        extent(1, 3 * side);
    for (int s = 0; s < squares; ++s) {
        const bool single = kind == Plane::Holes && s % 2 == 0;
        const int x0 = column(random), y0 = row(random);
        const int w = single ? 1 : extent(random), h = single ? 1 : extent(random);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                at(x, y) = kind == Plane::Holes ? SkyDepth : 1.0f + 400.0f * unit(random);
    }
    if (kind == Plane::Holes)
        for (float& d : depth)
            if (d < SurfaceLimit) d = 1.0f + 400.0f * unit(random);
    return depth;
}

TEST(FillSkyDepthsFastAtAnySize, SameBitsAsTheLiteralFill) {
    const PictureSize sizes[] = {{16, 16},    {17, 31},    {600, 400},  {601, 399},  {900, 600},
                                 {1200, 800}, {333, 1000}, {2000, 300}, {3000, 2000}};
    std::vector<std::unique_ptr<WorkerPool>> pools;
    for (const int workers : {1, 2, 5, 16}) pools.push_back(std::make_unique<WorkerPool>(workers));
    for (const PictureSize size : sizes) {
        for (const Plane kind : {Plane::Blobs, Plane::Islands, Plane::Holes}) {
            const unsigned seed = static_cast<unsigned>(size.width + static_cast<int>(kind));
            DepthBuffer literal = planeOf(kind, seed, size);
            const DepthBuffer input = literal;
            fillSkyDepths(literal, size);
            // Blobs and holes give the fill work to do; the islands on sky
            // test the search where there is little.
            if (kind != Plane::Islands) {
                EXPECT_NE(std::memcmp(literal.data(), input.data(), literal.size() * sizeof(float)),
                          0);
            }
            for (auto& pool : pools) {
                DepthBuffer fast = input;
                fastroute::fillSkyDepthsFast(fast, size, *pool);
                EXPECT_EQ(std::memcmp(literal.data(), fast.data(), literal.size() * sizeof(float)),
                          0)
                    << size.width << " x " << size.height << ", plane " << static_cast<int>(kind)
                    << ", " << pool->size() << " workers";
            }
        }
    }
}

}  // namespace
