#include <gtest/gtest.h>

#include <cmath>

#include "post/post.h"
#include "tests/post/pictures.h"

namespace {

const int X = 300, Y = 200;

void setColor(ColorBuffer& picture, int x, int y, float value) {
    for (int k = 0; k < 3; ++k) picture[3 * at(x, y) + k] = value;
}

// Weight of a sky tap (radius 4) at distance d, and the share that the taps
// at offsets o with pick(o) take of a whole sky window.
double skyWeight(int d) { return 1.0 / (1.0 + std::abs(d) / 4.0); }
template <class Pick>
double skyShare(Pick pick) {
    double part = 0.0, all = 0.0;
    for (int o = -15; o <= 15; ++o) {
        all += skyWeight(o);
        if (pick(o)) part += skyWeight(o);
    }
    return part / all;
}

TEST(DepthOfField, NearPixelIsUnchangedAndInvisibleToItsNeighbours) {
    ColorBuffer in = randomPicture(5);
    DepthBuffer depth = uniformDepths(SkyDepth);
    depth[at(X, Y)] = 160.0f;
    WorkImage first(in.size()), second(in.size());
    applyDepthOfField(in, depth, first, ClassicPicture, testPool());
    const ColorBuffer before = in;
    setColor(in, X, Y, 5000.0f);
    applyDepthOfField(in, depth, second, ClassicPicture, testPool());

    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(first[3 * at(X, Y) + k], before[3 * at(X, Y) + k]);
        EXPECT_EQ(second[3 * at(X, Y) + k], 5000.0f);
        second[3 * at(X, Y) + k] = first[3 * at(X, Y) + k];
    }
    EXPECT_EQ(firstDifference(first, second), -1);
}

TEST(DepthOfField, FarPixelAmongNearOnesKeepsItsColourExactly) {
    const ColorBuffer in = randomPicture(6);
    DepthBuffer depth = uniformDepths(100.0f);
    depth[at(X, Y)] = 500.0f;
    WorkImage out(in.size());
    applyDepthOfField(in, depth, out, ClassicPicture, testPool());
    EXPECT_EQ(firstDifference(out, in), -1);
}

TEST(DepthOfField, SkyColoursBlendAcrossAVerticalLine) {
    // Left of column 300 the sky is 0, from it on 100.
    ColorBuffer in = uniformPicture(0.0f);
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = X; x < ImageWidth; ++x) setColor(in, x, y, 100.0f);
    const DepthBuffer depth = uniformDepths(SkyDepth);
    WorkImage out(in.size());
    applyDepthOfField(in, depth, out, ClassicPicture, testPool());
    for (int x = X - 20; x < X + 20; ++x) {
        const double expected = 100.0 * skyShare([&](int o) { return x + o >= X; });
        for (const int y : {0, Y, ImageHeight - 1})
            EXPECT_NEAR(out[3 * at(x, y)], expected, 1e-3) << x << ", " << y;
    }
    EXPECT_EQ(out[3 * at(X - 16, Y)], 0.0f);
}

TEST(DepthOfField, TapWeightFollowsTheDepthOfThePixelItReads) {
    // P lies just beyond the focus (radius nearly 0), its right neighbour Q is
    // sky (radius 4); everything else is near.
    ColorBuffer in = randomPicture(9);
    DepthBuffer depth = uniformDepths(100.0f);
    depth[at(X, Y)] = 160.01f;
    depth[at(X + 1, Y)] = SkyDepth;
    setColor(in, X, Y, 0.0f);
    setColor(in, X + 1, Y, 100.0f);
    WorkImage out(in.size());
    applyDepthOfField(in, depth, out, ClassicPicture, testPool());
    // P takes Q in with the sky's weight 0.8 against its own 1 ...
    EXPECT_NEAR(out[3 * at(X, Y)], 100.0f * 0.8f / 1.8f, 1e-3f);
    // ... while P reaches Q with its own, almost-zero weight.
    EXPECT_GT(out[3 * at(X + 1, Y)], 99.99f);
    EXPECT_LT(out[3 * at(X + 1, Y)], 100.0f);
}

TEST(DepthOfField, ClampedTapsInColumnZeroKeepTheirOffsetsWeights) {
    ColorBuffer in = uniformPicture(0.0f);
    for (int y = 0; y < ImageHeight; ++y) setColor(in, 0, y, 100.0f);
    const DepthBuffer depth = uniformDepths(SkyDepth);
    WorkImage out(in.size());
    applyDepthOfField(in, depth, out, ClassicPicture, testPool());
    EXPECT_NEAR(out[3 * at(0, Y)], 100.0 * skyShare([](int o) { return o <= 0; }), 1e-3);
    EXPECT_NEAR(out[3 * at(1, Y)], 100.0 * skyShare([](int o) { return o <= -1; }), 1e-3);
}

}  // namespace
