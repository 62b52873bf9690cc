// The sky depths on all cores against fillSkyDepths: the same bits on depth
// planes where fills enable later fills, for any pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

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
