#include <gtest/gtest.h>

#include <cmath>

#include "post/fast/depth_of_field.h"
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
    fastroute::applyDepthOfFieldFast(in, depth, first, ClassicPicture, testPool());
    const ColorBuffer before = in;
    setColor(in, X, Y, 5000.0f);
    fastroute::applyDepthOfFieldFast(in, depth, second, ClassicPicture, testPool());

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
    fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, testPool());
    EXPECT_EQ(firstDifference(out, in), -1);
}

TEST(DepthOfField, SkyColoursBlendAcrossAVerticalLine) {
    // Left of column 300 the sky is 0, from it on 100.
    ColorBuffer in = uniformPicture(0.0f);
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = X; x < ImageWidth; ++x) setColor(in, x, y, 100.0f);
    const DepthBuffer depth = uniformDepths(SkyDepth);
    WorkImage out(in.size());
    fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, testPool());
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
    fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, testPool());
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
    fastroute::applyDepthOfFieldFast(in, depth, out, ClassicPicture, testPool());
    EXPECT_NEAR(out[3 * at(0, Y)], 100.0 * skyShare([](int o) { return o <= 0; }), 1e-3);
    EXPECT_NEAR(out[3 * at(1, Y)], 100.0 * skyShare([](int o) { return o <= -1; }), 1e-3);
}

}  // namespace

// --- At other sizes -------------------------------------------------------------

namespace {

TEST(DepthOfFieldWindow, ScalesWithThePicture) {
    const struct {
        PictureSize size;
        int reach;
        float radiusAt500, radiusCap;
    } cases[] = {{{600, 400}, 15, 2.5f, 4.0f},         {{16, 16}, 1, 2.5f * (16.0f / 600.0f), 1.0f},
                 {{601, 399}, 15, 2.49375f, 4.0f},     {{1200, 800}, 30, 5.0f, 8.0f},
                 {{1200, 400}, 15, 2.5f, 4.0f},        {{3000, 2000}, 75, 12.5f, 20.0f},
                 {{333, 1000}, 8, 2.5f * 0.555f, 2.0f}};
    for (const auto& c : cases) {
        const DepthOfFieldWindow window = depthOfFieldWindow(c.size);
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        EXPECT_EQ(window.reach, c.reach);
        EXPECT_FLOAT_EQ(window.radiusAt500, c.radiusAt500);
        EXPECT_EQ(window.radiusCap, c.radiusCap);
    }
}

// A far pixel P in the middle of near ones, with one more far pixel Q at a
// distance along its row or column: Q reaches P only from within the window.
TEST(DepthOfFieldAtAnySize, FarPixelKeepsItsColourUnlessAFarOneIsWithinTheWindow) {
    const struct {
        PictureSize size;
        int reach;
    } cases[] = {
        {{16, 16}, 1}, {{600, 400}, 15}, {{1200, 800}, 30}, {{333, 1000}, 8}, {{2000, 300}, 11}};
    for (const auto& c : cases) {
        const PictureSize size = c.size;
        const int x = size.width / 2, y = size.height / 2;
        const ColorBuffer in = randomPicture(21, size);
        for (const int distance : {c.reach, c.reach + 1}) {
            for (const bool alongRow : {true, false}) {
                SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", "
                                                << distance << (alongRow ? " across" : " down"));
                DepthBuffer depth = uniformDepths(100.0f, size);
                depth[at(size, x, y)] = 500.0f;
                depth[alongRow ? at(size, x + distance, y) : at(size, x, y + distance)] = SkyDepth;
                WorkImage out(in.size());
                fastroute::applyDepthOfFieldFast(in, depth, out, size, testPool());
                const int p = 3 * at(size, x, y);
                const bool kept =
                    out[p] == in[p] && out[p + 1] == in[p + 1] && out[p + 2] == in[p + 2];
                EXPECT_EQ(kept, distance > c.reach);
            }
        }
    }
}

// Weight of a sky tap at distance d with the given radius, and the share that
// the taps at offsets o with pick(o) take of a whole sky window.
template <class Pick>
double skyShareOf(int reach, double radius, Pick pick) {
    double part = 0.0, all = 0.0;
    for (int o = -reach; o <= reach; ++o) {
        const double w = 1.0 / (1.0 + std::abs(o) / radius);
        all += w;
        if (pick(o)) part += w;
    }
    return part / all;
}

TEST(DepthOfFieldAtAnySize, SkyColoursBlendAcrossTheScaledWindow) {
    // k = 2 and 5: windows of 30 and 75 pixels, sky radii 8 and 20.
    const struct {
        PictureSize size;
        int reach;
        double radius;
    } cases[] = {{{1200, 800}, 30, 8.0}, {{3000, 2000}, 75, 20.0}};
    for (const auto& c : cases) {
        const PictureSize size = c.size;
        const int line = size.width / 2;
        ColorBuffer in = uniformPicture(0.0f, size);
        for (int y = 0; y < size.height; ++y)
            for (int x = line; x < size.width; ++x)
                for (int k = 0; k < 3; ++k) in[3 * at(size, x, y) + k] = 100.0f;
        const DepthBuffer depth = uniformDepths(SkyDepth, size);
        WorkImage out(in.size());
        fastroute::applyDepthOfFieldFast(in, depth, out, size, testPool());
        for (int x = line - c.reach - 5; x < line + c.reach + 5; ++x) {
            const double expected =
                100.0 * skyShareOf(c.reach, c.radius, [&](int o) { return x + o >= line; });
            for (const int y : {0, size.height / 2, size.height - 1})
                ASSERT_NEAR(out[3 * at(size, x, y)], expected, 1e-3) << x << ", " << y;
        }
        EXPECT_EQ(out[3 * at(size, line - c.reach - 1, 0)], 0.0f);
    }
}

TEST(DepthOfFieldAtAnySize, RadiusFollowsTheDepthScaled) {
    // At k = 2 a pixel at depth 500 reads with radius 5, sky with the cap 8.
    // P lies just beyond the focus (radius nearly 0), Q at a distance along
    // its row; everything else is near.
    const PictureSize size{1200, 800};
    const struct {
        float depth;
        int distance;
        double weight;
    } cases[] = {{SkyDepth, 1, 1.0 / (1.0 + 1.0 / 8.0)},
                 {SkyDepth, 8, 0.5},
                 {500.0f, 5, 0.5},
                 {500.0f, 30, 1.0 / 7.0},
                 {1000.0f, 24, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " at " << c.distance);
        const int x = 600, y = 400;
        ColorBuffer in = uniformPicture(0.0f, size);
        DepthBuffer depth = uniformDepths(100.0f, size);
        depth[at(size, x, y)] = 160.01f;
        depth[at(size, x + c.distance, y)] = c.depth;
        for (int k = 0; k < 3; ++k) in[3 * at(size, x + c.distance, y) + k] = 100.0f;
        WorkImage out(in.size());
        fastroute::applyDepthOfFieldFast(in, depth, out, size, testPool());
        EXPECT_NEAR(out[3 * at(size, x, y)], 100.0 * c.weight / (1.0 + c.weight), 1e-3);
    }
}

}  // namespace
