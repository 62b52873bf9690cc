// The effects allocate their planes and per-worker scratch once per call,
// never per pixel.
#include <gtest/gtest.h>

#include "post/post.h"
#include "tests/support/count_allocations.h"

namespace {

TEST(PostAllocations, FixedPerCall) {
    ColorBuffer color(3 * PixelCount, 100.0f);
    DepthBuffer depth(PixelCount, 300.0f);
    WorkImage work(3 * PixelCount);
    OutputImage out(3 * PixelCount);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        EXPECT_LT(allocationsDuring([&] { applyAntialiasing(color, work, ClassicPicture, pool); }),
                  16);
        EXPECT_LT(
            allocationsDuring([&] { applyDepthOfField(color, depth, work, ClassicPicture, pool); }),
            32);
        EXPECT_LT(allocationsDuring([&] { applyBloom(color, work, ClassicPicture, pool); }), 32);
        EXPECT_EQ(
            allocationsDuring([&] { convertToOutputImage(color, out, ClassicPicture, pool); }), 0);
    }
}

}  // namespace
