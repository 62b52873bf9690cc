#include <gtest/gtest.h>

#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

TEST(Bloom, UniformPictureBecomes1Point7TimesMinus70Point1) {
    const struct { float in, out; } cases[] = {{0.0f, -70.1f}, {100.0f, 99.9f}, {255.0f, 363.4f}};
    for (const auto& c : cases) {
        ColorBuffer color = uniformPicture(c.in);
        WorkImage work(color.size());
        const BlurImage blur = applyBloom(color, work, ClassicPicture, testPool());
        ASSERT_EQ(blur.size(), color.size());
        for (const float v : color) ASSERT_NEAR(v, c.out, 1e-3f) << c.in;
        // The blur of the brightened constant is that constant.
        for (const float v : blur) ASSERT_NEAR(v, (c.in - 0.5f) * 1.4f + 0.5f, 1e-3f) << c.in;
    }
}

TEST(Bloom, GlowReachesElevenPixelsBackAndTwelveOnInBothAxes) {
    const int X = 300, Y = 200;
    ColorBuffer color = uniformPicture(0.0f);
    for (int k = 0; k < 3; ++k) color[3 * at(X, Y) + k] = 1000.0f;
    WorkImage work(color.size());
    applyBloom(color, work, ClassicPicture, testPool());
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
