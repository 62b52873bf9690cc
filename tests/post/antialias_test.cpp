/*
 * Checks the fast antialiasing against values worked out by hand from its 3 x 3 kernel. Constant
 * pictures show that the weights are divided by their total, and a single bright pixel on black
 * shows each weight on its own. Bright pixels at the border show that taps outside the picture
 * read the nearest pixel inside. The second half repeats the checks at other picture sizes, where
 * the kernel must not grow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "post/fast/antialias.h"
#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

// The centre weighs 5.656854, each of the four edge neighbours 1.2649111 and each of the four
// corners 0.4714045: 5.656854 + 5.059644 + 1.885618 = 12.602116.
const float WeightTotal = 12.602116f;

TEST(Antialiasing, UniformPictureStaysUpToRounding) {
    // Negative values and values above 255 must pass through unclamped. The tolerance is relative
    // above 1, so 1000 may be off by 0.01, and absolute below it.
    for (const float value : {0.0f, 1.0f, 127.3f, 255.0f, -70.1f, 1000.0f}) {
        const ColorBuffer in = uniformPicture(value);
        WorkImage out(in.size());
        fastroute::applyAntialiasingFast(in, out, ClassicPicture, testPool());
        for (const float v : out)
            ASSERT_NEAR(v, value, 1e-5f * std::max(1.0f, std::abs(value))) << value;
    }
}

TEST(Antialiasing, SingleBrightPixelSpreadsByTheKernelShares) {
    const float V = 1000.0f;
    const int X = 300, Y = 200;
    ColorBuffer in = uniformPicture(0.0f);
    for (int k = 0; k < 3; ++k) in[3 * at(X, Y) + k] = V;
    WorkImage out(in.size());
    fastroute::applyAntialiasingFast(in, out, ClassicPicture, testPool());
    for (int y = 0; y < ImageHeight; ++y) {
        for (int x = 0; x < ImageWidth; ++x) {
            // Within the 3 x 3 block, distance 0 is the centre, 1 an edge neighbour and 2 a
            // corner. Their shares are the weights over WeightTotal, for example 5.656854 /
            // 12.602116 = 0.449.
            const int distance = std::abs(x - X) + std::abs(y - Y);
            const bool near = std::abs(x - X) <= 1 && std::abs(y - Y) <= 1;
            const float share =
                !near ? 0.0f : (distance == 0 ? 0.449f : (distance == 1 ? 0.100f : 0.037f));
            for (int k = 0; k < 3; ++k) {
                const float v = out[3 * at(x, y) + k];
                if (near)
                    ASSERT_NEAR(v / V, share, 0.0005f) << x << ", " << y;
                else
                    ASSERT_EQ(v, 0.0f) << x << ", " << y;
            }
        }
    }
}

TEST(Antialiasing, CornerPixelCountsWithTheWeightsOfClampedTaps) {
    // At (0, 0) the taps beyond the picture read the pixel itself again.
    const float V = 1000.0f;
    ColorBuffer in = uniformPicture(0.0f);
    // Only the first channel is set, so the checks read out[0] for (0, 0) and out[3] for (1, 0).
    in[0] = V;
    WorkImage out(in.size());
    fastroute::applyAntialiasingFast(in, out, ClassicPicture, testPool());
    // Four taps land on the corner pixel: the centre, two edges and one corner, 5.656854 + 2 *
    // 1.2649111 + 0.4714045 = 8.658081.
    EXPECT_NEAR(out[0] / V, 8.658081f / WeightTotal, 1e-5f);
    // (1, 0) sees the corner through its left taps (j = -1 clamped onto row 0).
    EXPECT_NEAR(out[3] / V, (1.2649111f + 0.4714045f) / WeightTotal, 1e-5f);
}

}  // namespace

// --- At other sizes -------------------------------------------------------------

namespace {

TEST(AntialiasingAtAnySize, UniformPictureStaysUpToRounding) {
    for (const PictureSize size : TestSizes) {
        const ColorBuffer in = uniformPicture(127.3f, size);
        WorkImage out(in.size());
        fastroute::applyAntialiasingFast(in, out, size, testPool());
        for (const float v : out)
            ASSERT_NEAR(v, 127.3f, 1e-4f) << size.width << " x " << size.height;
    }
}

TEST(AntialiasingAtAnySize, KernelStaysThreeByThree) {
    // A bright pixel next to the far corner, so that its taps clamp there too.
    for (const PictureSize size :
         {PictureSize{16, 16}, PictureSize{1200, 800}, PictureSize{3000, 2000}}) {
        // Y is the last row, so the glow is 3 pixels wide but only 2 high.
        const int X = size.width - 2, Y = size.height - 1;
        ColorBuffer in = uniformPicture(0.0f, size);
        for (int k = 0; k < 3; ++k) in[3 * at(size, X, Y) + k] = 1000.0f;
        WorkImage out(in.size());
        fastroute::applyAntialiasingFast(in, out, size, testPool());
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const bool near = std::abs(x - X) <= 1 && std::abs(y - Y) <= 1;
                const float v = out[3 * at(size, x, y)];
                if (near)
                    ASSERT_GT(v, 0.0f) << x << ", " << y;
                else
                    ASSERT_EQ(v, 0.0f) << x << ", " << y;
            }
        // The row beyond the top is row Y again: the pixel counts with its own
        // weight and its upper edge neighbour's.
        EXPECT_NEAR(out[3 * at(size, X, Y)] / 1000.0f, (5.656854f + 1.2649111f) / WeightTotal,
                    1e-5f);
    }
}

}  // namespace
