// The fast effects against their literal per-pixel versions: the same bits on
// random pictures, for any number of workers.
#include <gtest/gtest.h>

#include "post/post.h"
#include "post/reference.h"
#include "tests/post/pictures.h"

namespace {

const unsigned Seeds[] = {1, 2, 3};
const int WorkerCounts[] = {1, 2, 3, 7, 15};

TEST(Equivalence, AntialiasingMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        const ColorBuffer in = randomPicture(seed);
        WorkImage expected(in.size());
        reference::antialiasing(in, expected, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            WorkImage out(in.size(), -1.0f);
            applyAntialiasing(in, out, ClassicPicture, pool);
            EXPECT_EQ(firstDifference(out, expected), -1)
                << "seed " << seed << ", workers " << workers;
        }
    }
}

TEST(Equivalence, DepthOfFieldMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        const ColorBuffer in = randomPicture(seed);
        const DepthBuffer depth = randomDepths(seed + 100);
        WorkImage expected(in.size());
        reference::depthOfField(in, depth, expected, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            WorkImage out(in.size(), -1.0f);
            applyDepthOfField(in, depth, out, ClassicPicture, pool);
            EXPECT_EQ(firstDifference(out, expected), -1)
                << "seed " << seed << ", workers " << workers;
        }
    }
}

// Large near and far regions, so that whole windows are skipped or taken.
TEST(Equivalence, DepthOfFieldMatchesLiteralOnRegions) {
    const ColorBuffer in = randomPicture(7);
    DepthBuffer depth = randomDepths(8);
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = 0; x < ImageWidth; ++x) {
            const int band = (x / 37 + y / 23) % 3;
            if (band == 0) depth[at(x, y)] = 100.0f;
            if (band == 1) depth[at(x, y)] = SkyDepth;
        }
    WorkImage expected(in.size());
    reference::depthOfField(in, depth, expected, ClassicPicture);
    for (const int workers : WorkerCounts) {
        WorkerPool pool(workers);
        WorkImage out(in.size(), -1.0f);
        applyDepthOfField(in, depth, out, ClassicPicture, pool);
        EXPECT_EQ(firstDifference(out, expected), -1) << "workers " << workers;
    }
}

TEST(Equivalence, BloomMatchesLiteral) {
    for (const unsigned seed : Seeds) {
        ColorBuffer expectedColor = randomPicture(seed);
        const ColorBuffer input = expectedColor;
        WorkImage expectedWork(input.size());
        const BlurImage expectedBlur =
            reference::bloom(expectedColor, expectedWork, ClassicPicture);
        for (const int workers : WorkerCounts) {
            WorkerPool pool(workers);
            ColorBuffer color = input;
            WorkImage work(input.size(), -1.0f);
            const BlurImage blur = applyBloom(color, work, ClassicPicture, pool);
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", workers " << workers);
            EXPECT_EQ(firstDifference(color, expectedColor), -1);
            EXPECT_EQ(firstDifference(work, expectedWork), -1);
            EXPECT_EQ(firstDifference(blur, expectedBlur), -1);
        }
    }
}

}  // namespace
