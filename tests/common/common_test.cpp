/*
 * Pins the exact results of the small float and integer helpers and of the light direction,
 * including NaN, signed zeros and rounding. Most checks use exact equality, so rewriting a helper
 * in a mathematically equal form can still fail here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/common.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(MinMax, PickTheSmallerAndLarger) {
    EXPECT_EQ(minOf(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(minOf(2.0f, 1.0f), 1.0f);
    EXPECT_EQ(maxOf(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(maxOf(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(minOf(-INFINITY, 3.0f), -INFINITY);
    EXPECT_EQ(maxOf(3.0f, INFINITY), INFINITY);
}

// Comparisons with NaN are false, so a choice such as a < b ? a : b falls to b. The order of the
// arguments therefore matters to callers: NaN first is dropped, NaN second is kept.
TEST(MinMax, NaNOnEitherSideGivesTheSecondOperand) {
    EXPECT_TRUE(std::isnan(minOf(1.0f, NaN)));
    EXPECT_EQ(minOf(NaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(maxOf(1.0f, NaN)));
    EXPECT_EQ(maxOf(NaN, 1.0f), 1.0f);
}

TEST(MinMax, EqualOperandsGiveTheSecond) {
    // +0 and -0 compare equal; the second operand's sign shows which was taken.
    EXPECT_TRUE(std::signbit(minOf(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(maxOf(-0.0f, 0.0f)));
}

TEST(ClampInt, BoundsAndInside) {
    EXPECT_EQ(clampInt(-3, 0, 191), 0);
    EXPECT_EQ(clampInt(200, 0, 191), 191);
    EXPECT_EQ(clampInt(17, 0, 191), 17);
    EXPECT_EQ(clampInt(0, 0, 0), 0);
}

TEST(ClampFloat, BoundsInsideAndNaN) {
    EXPECT_EQ(clampFloat(-70.1f, 0.0f, 255.0f), 0.0f);
    EXPECT_EQ(clampFloat(363.4f, 0.0f, 255.0f), 255.0f);
    EXPECT_EQ(clampFloat(127.5f, 0.0f, 255.0f), 127.5f);
    // NaN passes through and is not brought to either bound.
    EXPECT_TRUE(std::isnan(clampFloat(NaN, 0.0f, 255.0f)));
}

TEST(Remap, MapsEndpointsAndRoundsAsItsDefinition) {
    // The value comes last, after the source range and the target range: 160 is the start of 160
    // to 500, so it maps to 0.
    EXPECT_EQ(remap(160, 500, 0, 2.5f, 160), 0.0f);
    EXPECT_EQ(remap(0, 400, 0, 255, 400), 255.0f);
    EXPECT_FLOAT_EQ(remap(0, 400, 0, 128, 200), 64.0f);
    // The definition's rounding, not the simplified x * 255 / 191.
    EXPECT_LT(remap(0, 191, 0, 255, 191), 255.0f);
    // The cast cuts off the fraction, so a result just under 255 becomes 254.
    EXPECT_EQ(static_cast<int>(remap(0, 191, 0, 255, 191)), 254);
}

TEST(SceneConstants, LightIsAUnitVectorTowardsTheSun) {
    const Vec3 l = LightDirection;
    EXPECT_NEAR(l.x * l.x + l.y * l.y + l.z * l.z, 1.0f, 1e-6f);
    // 15² + 7² + 5² = 299, so multiplying by its root brings back the direction (-15, 7, 5) before
    // scaling.
    EXPECT_NEAR(l.x * std::sqrt(299.0f), -15.0f, 1e-4f);
    EXPECT_NEAR(l.y * std::sqrt(299.0f), 7.0f, 1e-4f);
    EXPECT_NEAR(l.z * std::sqrt(299.0f), 5.0f, 1e-4f);
}

}  // namespace
