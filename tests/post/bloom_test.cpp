/*
 * Checks the fast bloom by its effect on constant pictures and on a single bright pixel. The
 * effect changes the colour buffer in place and returns the blur, so the tests look at either or
 * both. A constant picture gives the colour formula without any influence of the window, while the
 * bright pixel gives the exact extent of the window. The second half checks how that window scales
 * with the picture and then measures the glow at those sizes.
 */
#include <gtest/gtest.h>

#include "post/fast/bloom.h"
#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

TEST(Bloom, UniformPictureBecomes1Point7TimesMinus70Point1) {
    // For 100 the brightened value, and so the blur, is 99.5 * 1.4 + 0.5 = 139.8, and the final
    // colour is 170 - 70.1 = 99.9. Results below 0 and above 255 are kept.
    const struct { float in, out; } cases[] = {{0.0f, -70.1f}, {100.0f, 99.9f}, {255.0f, 363.4f}};
    for (const auto& c : cases) {
        ColorBuffer color = uniformPicture(c.in);
        WorkImage work(color.size());
        const BlurImage blur = fastroute::applyBloomFast(color, work, ClassicPicture, testPool());
        ASSERT_EQ(blur.size(), color.size());
        for (const float v : color) ASSERT_NEAR(v, c.out, 1e-3f) << c.in;
        // The blur of the brightened constant is that constant.
        for (const float v : blur) ASSERT_NEAR(v, (c.in - 0.5f) * 1.4f + 0.5f, 1e-3f) << c.in;
    }
}

TEST(Bloom, GlowReachesElevenPixelsBackAndTwelveOnInBothAxes) {
    // A pixel gathers from 12 before it to 11 after it, so the light at (300, 200) shows up in
    // columns 289 to 312 and rows 189 to 212, a square of 24 x 24.
    const int X = 300, Y = 200;
    ColorBuffer color = uniformPicture(0.0f);
    for (int k = 0; k < 3; ++k) color[3 * at(X, Y) + k] = 1000.0f;
    WorkImage work(color.size());
    fastroute::applyBloomFast(color, work, ClassicPicture, testPool());
    // The corner is far outside the glow. The other dark pixels must equal it to the bit, so no
    // trace of the light may leak into them.
    const float background = color[3 * at(0, 0)];
    EXPECT_NEAR(background, -70.1f, 1e-3f);
    for (int y = 0; y < ImageHeight; ++y) {
        for (int x = 0; x < ImageWidth; ++x) {
            const bool glows = x >= X - 11 && x <= X + 12 && y >= Y - 11 && y <= Y + 12;
            for (int k = 0; k < 3; ++k) {
                const float v = color[3 * at(x, y) + k];
                if (glows)
                    ASSERT_GT(v, background) << x << ", " << y;
                else
                    ASSERT_EQ(v, background) << x << ", " << y;
            }
        }
    }
}

}  // namespace

// --- At other sizes -------------------------------------------------------------

namespace {

TEST(BloomWindow, ScalesWithThePicture) {
    // The expected numbers follow the smaller of width / 600 and height / 400, rounded, with a
    // minimum of 1. For 2000 x 300 the scale is 0.75: 12 becomes 9, and 11 becomes 8.25 and so 8.
    // For 16 x 16 it is 0.027, and both sides stay at 1.
    const struct {
        PictureSize size;
        int before, after;
    } cases[] = {{{600, 400}, 12, 11},  {{16, 16}, 1, 1},      {{300, 200}, 6, 6},
                 {{601, 399}, 12, 11},  {{1200, 800}, 24, 22}, {{2000, 300}, 9, 8},
                 {{3000, 2000}, 60, 55}};
    for (const auto& c : cases) {
        const BloomWindow window = bloomWindow(c.size);
        EXPECT_EQ(window.before, c.before) << c.size.width << " x " << c.size.height;
        EXPECT_EQ(window.after, c.after) << c.size.width << " x " << c.size.height;
    }
}

TEST(BloomAtAnySize, UniformPictureBecomes1Point7TimesMinus70Point1) {
    for (const PictureSize size : TestSizes) {
        for (const float in : {0.0f, 100.0f, 255.0f}) {
            ColorBuffer color = uniformPicture(in, size);
            // The colour buffer is overwritten by the effect, so each input value starts from new
            // buffers.
            WorkImage work(color.size());
            fastroute::applyBloomFast(color, work, size, testPool());
            for (const float v : color)
                ASSERT_NEAR(v, 1.7f * in - 70.1f, 1e-3f) << size.width << " x " << size.height;
        }
    }
}

TEST(BloomAtAnySize, GlowReachesTheScaledWindowBackAndOn) {
    // Each pixel gathers from `before` pixels before it and `after` after, so
    // a bright pixel glows `after` pixels back and `before` on, in both axes.
    const struct {
        PictureSize size;
        int back, on;
    } cases[] = {{{1200, 800}, 22, 24}, {{300, 200}, 6, 6}, {{2000, 300}, 8, 9}, {{17, 31}, 1, 1}};
    for (const auto& c : cases) {
        const PictureSize size = c.size;
        // The middle leaves room for the whole glow even at 17 x 31, where it covers columns 7 to
        // 9, so pixel (0, 0) can serve as background.
        const int X = size.width / 2, Y = size.height / 2;
        ColorBuffer color = uniformPicture(0.0f, size);
        for (int k = 0; k < 3; ++k) color[3 * at(size, X, Y) + k] = 1000.0f;
        WorkImage work(color.size());
        fastroute::applyBloomFast(color, work, size, testPool());
        const float background = color[3 * at(size, 0, 0)];
        EXPECT_NEAR(background, -70.1f, 1e-3f);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const bool glows =
                    x >= X - c.back && x <= X + c.on && y >= Y - c.back && y <= Y + c.on;
                // One channel is enough here for the extent, as the test at the classic size
                // compares all three.
                const float v = color[3 * at(size, x, y)];
                if (glows)
                    ASSERT_GT(v, background)
                        << size.width << " x " << size.height << ": " << x << ", " << y;
                else
                    ASSERT_EQ(v, background)
                        << size.width << " x " << size.height << ": " << x << ", " << y;
            }
        }
    }
}

}  // namespace
