/*
 * Pins the record that Polygon builds from three corners and their texture coordinates: where its
 * fields lie in memory, the unit normal, the tangent pair, and a bounding box 0.001 wider than the
 * corners on either side. Two of the tests share one sloped triangle whose edges, (1, 1, 0) and
 * (0, 0, 1), are easy to work by hand. Directions go through one helper that allows 1e-6 a
 * component, while copied inputs are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "terrain/terrain.h"

namespace {

void expectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(Polygon, HoldsThirtyFloatsInTheRecordOrder) {
    // Three floats lie between posX and posY, one a corner, so index 1 of an array belongs to the
    // second corner.
    EXPECT_EQ(offsetof(Polygon, posX), 0 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, posY), 3 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, posZ), 6 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, texU), 9 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, texV), 12 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, normal), 15 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, tangent), 18 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, bitangent), 21 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, minX), 24 * sizeof(float));
    EXPECT_EQ(offsetof(Polygon, maxZ), 29 * sizeof(float));
}

TEST(Polygon, SlopedTriangleGetsNormalNegatedFrameAndWidenedBox) {
    const Polygon p(0, 5, 0, 1, 6, 0, 0, 5, 1, 0, 0, 1, 0, 0, 1);

    EXPECT_EQ(p.posX[0], 0.0f);
    EXPECT_EQ(p.posX[1], 1.0f);
    EXPECT_EQ(p.posX[2], 0.0f);
    EXPECT_EQ(p.posY[1], 6.0f);
    EXPECT_EQ(p.posZ[2], 1.0f);
    EXPECT_EQ(p.texU[1], 1.0f);
    EXPECT_EQ(p.texV[2], 1.0f);

    const float r = 0.70710677f;  // 1 / sqrt(2) in float
    // The normal is (1, 1, 0) x (0, 0, 1) = (1, -1, 0) scaled to unit length; the other two are
    // the edges negated and scaled.
    expectNear(p.normal, {r, -r, 0});
    expectNear(p.tangent, {-r, -r, 0});
    expectNear(p.bitangent, {0, 0, -1});

    // Widened in float arithmetic, so compare with exactly that.
    EXPECT_EQ(p.minX, 0.0f - 0.001f);
    EXPECT_EQ(p.maxX, 1.0f + 0.001f);
    EXPECT_EQ(p.minY, 5.0f - 0.001f);
    EXPECT_EQ(p.maxY, 6.0f + 0.001f);
    EXPECT_EQ(p.minZ, 0.0f - 0.001f);
    EXPECT_EQ(p.maxZ, 1.0f + 0.001f);
    EXPECT_NEAR(p.minY, 4.999f, 1e-6f);
}

// The frame follows the texture coordinates: a mirrored mapping (d = -1)
// swaps the roles of the edges, and a sheared one gives a bitangent that is
// not made orthogonal to the tangent or the normal.
TEST(Polygon, TangentFrameFollowsTheTextureCoordinates) {
    const float r = 0.70710677f;
    const float s = 0.57735026f;  // 1 / sqrt(3)
    const struct {
        const char* name;
        float u0, v0, u1, v1, u2, v2;
        Vec3 tangent, bitangent;
    } cases[] = {
        {"grid", 0, 0, 1, 0, 0, 1, {-r, -r, 0}, {0, 0, -1}},
        {"mirrored", 0, 0, 0, 1, 1, 0, {0, 0, -1}, {-r, -r, 0}},
        {"sheared", 0, 0, 1, 0, 1, 1, {-r, -r, 0}, {s, s, -s}},
        {"mirrored and sheared", 0, 0, 1, 1, 2, 1, {s, s, -s}, {-2.0f / 3, -2.0f / 3, 1.0f / 3}},
        {"shifted", 3, 7, 4, 7, 3, 8, {-r, -r, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the sheared case v alone grows along e2 - e1 = (-1, -1, 1), and the bitangent is that
        // negated: (s, s, -s).
        const Polygon p(0, 5, 0, 1, 6, 0, 0, 5, 1, c.u0, c.v0, c.u1, c.v1, c.u2, c.v2);
        expectNear(p.tangent, c.tangent);
        expectNear(p.bitangent, c.bitangent);
        // The normal comes from the positions, so no mapping may change it.
        expectNear(p.normal, {r, -r, 0});
    }
}

TEST(Polygon, NormalIsUnitAndFollowsTheVertexOrder) {
    const Polygon p(2, 1, 3, 7, 4, 2, 3, 9, 8, 0, 0, 1, 0, 0, 1);
    // Swapping the last two corners swaps e1 and e2, which flips the sign of their cross product.
    const Polygon reversed(2, 1, 3, 3, 9, 8, 7, 4, 2, 0, 0, 0, 1, 1, 0);
    // e1 = (5, 3, -1), e2 = (1, 8, 5): e1 x e2 = (23, -26, 37).
    const float len = std::sqrt(23.0f * 23.0f + 26.0f * 26.0f + 37.0f * 37.0f);
    expectNear(p.normal, {23 / len, -26 / len, 37 / len});
    expectNear(reversed.normal, {-23 / len, 26 / len, -37 / len});
    EXPECT_EQ(p.minX, 2.0f - 0.001f);
    EXPECT_EQ(p.maxY, 9.0f + 0.001f);
    EXPECT_EQ(p.minZ, 2.0f - 0.001f);
}

}  // namespace
