// The effects allocate their planes and per-worker scratch once per call,
// never per pixel.
#include <gtest/gtest.h>

#include "post/fast/antialias.h"
#include "post/fast/bloom.h"
#include "post/fast/depth_of_field.h"
#include "post/post.h"
#include "tests/support/count_allocations.h"

namespace {

using fastroute::applyAntialiasingFast;
using fastroute::applyBloomFast;
using fastroute::applyDepthOfFieldFast;

TEST(PostAllocations, FixedPerCall) {
    // The buffers, and the pool below, are built outside the counted lambdas, so their own
    // allocations do not use up the limits.
    ColorBuffer color(3 * PixelCount, 100.0f);
    // 300 lies beyond the focus, so the depth of field has to blur these pixels and cannot just
    // copy them as it does near ones.
    DepthBuffer depth(PixelCount, 300.0f);
    WorkImage work(3 * PixelCount);
    OutputImage out(3 * PixelCount);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        EXPECT_LT(
            allocationsDuring([&] { applyAntialiasingFast(color, work, ClassicPicture, pool); }),
            16);
        EXPECT_LT(allocationsDuring(
                      [&] { applyDepthOfFieldFast(color, depth, work, ClassicPicture, pool); }),
                  32);
        // The blur image that applyBloomFast returns is made within the counted call and falls
        // under this limit as well.
        EXPECT_LT(allocationsDuring([&] { applyBloomFast(color, work, ClassicPicture, pool); }),
                  32);
        // The conversion is held to exactly zero: it may write only into the output image it is
        // given.
        EXPECT_EQ(
            allocationsDuring([&] { convertToOutputImage(color, out, ClassicPicture, pool); }), 0);
    }
}

// Wider windows and rows cut into chunks still allocate once per call.
TEST(PostAllocations, FixedPerCallAtOtherSizes) {
    // Even a single allocation per row, 300 or 800 of them, would break the limits of 16 and 32.
    for (const PictureSize size : {PictureSize{2500, 300}, PictureSize{1200, 800}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const auto pixels = static_cast<std::size_t>(pixelCount(size));
        ColorBuffer color(3 * pixels, 100.0f);
        DepthBuffer depth(pixels, 300.0f);
        WorkImage work(3 * pixels);
        OutputImage out(3 * pixels);
        WorkerPool pool(4);
        EXPECT_LT(allocationsDuring([&] { applyAntialiasingFast(color, work, size, pool); }), 16);
        EXPECT_LT(allocationsDuring([&] { applyDepthOfFieldFast(color, depth, work, size, pool); }),
                  32);
        EXPECT_LT(allocationsDuring([&] { applyBloomFast(color, work, size, pool); }), 32);
        EXPECT_EQ(allocationsDuring([&] { convertToOutputImage(color, out, size, pool); }), 0);
    }
}

}  // namespace
