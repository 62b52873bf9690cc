/*
 * Checks how convertToOutputImage turns float channels into bytes: clamped to 0..255, then cut
 * down to a whole number. Each test fills a ColorBuffer, converts it on the shared testPool and
 * compares bytes index by index. Single values, neighbours of clamped channels and pictures of
 * several sizes are covered in turn.
 */
#include <gtest/gtest.h>

#include <limits>

#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

TEST(Output, ClampsThenTruncatesEachChannel) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int out;
    } cases[] = {{-70.1f, 0},
                 {0.99f, 0},
                 {127.5f, 127},
                 {254.99f, 254},
                 {255.0f, 255},
                 {363.4f, 255},
                 {-0.0f, 0},
                 {1.0f, 1},
                 {-inf, 0},
                 {inf, 255},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    ColorBuffer color = uniformPicture(0.0f);
    for (std::size_t i = 0; i < std::size(cases); ++i) color[i] = cases[i].in;
    // The 0xAB fill makes an unwritten byte show up as 171, which none of the checks expects.
    OutputImage out(color.size(), 0xAB);
    convertToOutputImage(color, out, ClassicPicture, testPool());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(out[i], cases[i].out) << cases[i].in;
    for (std::size_t i = std::size(cases); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(Output, OverbrightPixelIsClampedPerChannelInPlace) {
    // Pixel (599, 0), the last of the first stored row: bytes 1797 to 1799.
    ColorBuffer color = uniformPicture(10.0f);
    color[1797] = 300.0f;
    color[1798] = 128.6f;
    color[1799] = -5.0f;
    OutputImage out(color.size());
    convertToOutputImage(color, out, ClassicPicture, testPool());
    // Bytes 1796 and 1800 belong to the neighbouring pixels, so a clamp that spilled over would
    // change their 10.
    EXPECT_EQ(out[1796], 10);
    EXPECT_EQ(out[1797], 255);
    EXPECT_EQ(out[1798], 128);
    EXPECT_EQ(out[1799], 0);
    EXPECT_EQ(out[1800], 10);
}

}  // namespace

TEST(Output, WritesEveryByteOfThePictureAtAnySize) {
    // 601 x 399 gives 719397 bytes, 5 more than a multiple of 16, so a conversion in blocks has a
    // tail to finish.
    for (const PictureSize size :
         {PictureSize{16, 16}, PictureSize{601, 399}, PictureSize{3000, 2000}}) {
        const ColorBuffer color = uniformPicture(127.5f, size);
        OutputImage out(color.size(), 0xAB);
        convertToOutputImage(color, out, size, testPool());
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 127) << i;
    }
}
