#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/trace/trace_fixtures.h"
#include "trace/trace.h"

namespace {

bool sameBytes(const Polygon& x, const Polygon& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Output variables preset to a marker, to see whether a call wrote them.
struct Outputs {
    float a = 42, b = 42, t = 42, qx = 42, qy = 42, qz = 42;
    bool untouched() const {
        return a == 42 && b == 42 && t == 42 && qx == 42 && qy == 42 && qz == 42;
    }
};

bool intersect(Polygon& polygon, Outputs& out, Vec3 s, Vec3 p) {
    return intersectPolygon(polygon, out.a, out.b, out.t, out.qx, out.qy, out.qz, s.x, s.y, s.z,
                            p.x, p.y, p.z);
}

// V0 = (0, 5, 0), V1 = (1, 5, 0), V2 = (0, 5, 1), each with its own texture
// coordinates so that their movement can be followed.
Polygon horizontalTriangle() { return Polygon(0, 5, 0, 1, 5, 0, 0, 5, 1, 10, 11, 20, 21, 30, 31); }

constexpr Vec3 DownStart{0.2f, 10, 0.2f};
constexpr Vec3 DownEnd{0.2f, 0, 0.2f};

TEST(IntersectPolygon, HorizontalTriangleSolvesAfterOneRotation) {
    Polygon polygon = horizontalTriangle();
    const Polygon before = polygon;
    Outputs out;
    ASSERT_TRUE(intersect(polygon, out, DownStart, DownEnd));
    EXPECT_NEAR(out.a, 0.2f, 1e-6f);
    EXPECT_NEAR(out.b, 0.6f, 1e-6f);
    EXPECT_NEAR(out.t, 0.5f, 1e-6f);
    EXPECT_NEAR(out.qx, 0.2f, 1e-6f);
    EXPECT_EQ(out.qy, 5.0f);
    EXPECT_NEAR(out.qz, 0.2f, 1e-6f);

    // Stored order is now V1, V2, V0, the texture coordinates moving along.
    const float posX[3] = {1, 0, 0}, posZ[3] = {0, 1, 0};
    const float texU[3] = {20, 30, 10}, texV[3] = {21, 31, 11};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(polygon.posX[i], posX[i]);
        EXPECT_EQ(polygon.posY[i], 5.0f);
        EXPECT_EQ(polygon.posZ[i], posZ[i]);
        EXPECT_EQ(polygon.texU[i], texU[i]);
        EXPECT_EQ(polygon.texV[i], texV[i]);
    }
    // The derived fields stay as built.
    EXPECT_EQ(std::memcmp(&polygon.normal, &before.normal, 15 * sizeof(float)), 0);

    // The next call starts from the rotated order and needs no rotation.
    const Polygon rotated = polygon;
    Outputs again;
    ASSERT_TRUE(intersect(polygon, again, DownStart, DownEnd));
    EXPECT_TRUE(sameBytes(polygon, rotated));
    EXPECT_EQ(again.t, out.t);
}

TEST(IntersectPolygon, PivotTestsOfTheHorizontalTriangle) {
    const Vec3 d{0, -10, 0};
    float a = 0, b = 0, t = 0;
    Vec3 hit{};
    // Pass 0: (x, y, z) fails at C = 0, (z, x, y) and (y, z, x) at E1[p] = 0.
    const Vec3 v0{0, 5, 0}, e1{1, 0, 0}, e2{0, 0, 1};
    for (const auto& order : AxisOrders)
        EXPECT_FALSE(solveTriangleSystem(v0, e1, e2, DownStart, d, order, a, b, t, hit));
    // Pass 1, after the rotation: (x, y, z) fails, (z, x, y) solves.
    const Vec3 w0{1, 5, 0}, f1{-1, 0, 1}, f2{-1, 0, 0};
    EXPECT_FALSE(solveTriangleSystem(w0, f1, f2, DownStart, d, AxisOrders[0], a, b, t, hit));
    ASSERT_TRUE(solveTriangleSystem(w0, f1, f2, DownStart, d, AxisOrders[1], a, b, t, hit));
    EXPECT_NEAR(a, 0.2f, 1e-6f);
    EXPECT_NEAR(b, 0.6f, 1e-6f);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(IntersectPolygon, SwappedTriangleSolvesInPassZero) {
    Polygon polygon(0, 5, 0, 0, 5, 1, 1, 5, 0, 0, 0, 0, 1, 1, 0);
    const Polygon before = polygon;
    Outputs out;
    ASSERT_TRUE(intersect(polygon, out, DownStart, DownEnd));
    EXPECT_NEAR(out.a, 0.2f, 1e-6f);
    EXPECT_NEAR(out.b, 0.2f, 1e-6f);
    EXPECT_NEAR(out.t, 0.5f, 1e-6f);
    EXPECT_TRUE(sameBytes(polygon, before));
}

TEST(IntersectPolygon, FailuresRestoreTheOrderAndLeaveTheOutputs) {
    struct Case {
        const char* name;
        Polygon polygon;
        Vec3 start, end;
    };
    const Case cases[] = {
        {"segment parallel to the plane inside the box",
         horizontalTriangle(),
         {-1, 5, 0.3f},
         {2, 5, 0.3f}},
        {"collinear triangle",
         Polygon(0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 1, 0, 0, 1),
         {1, 5, 1.2f},
         {1, -5, 0.8f}},
        {"zero-length segment inside the box",
         horizontalTriangle(),
         {0.2f, 5, 0.2f},
         {0.2f, 5, 0.2f}},
        // Solvable, but the vertical line passes beside the box: rejected
        // before any rotation.
        {"line beside the box", horizontalTriangle(), {5, 10, 5}, {5, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polygon polygon = c.polygon;
        Outputs out;
        EXPECT_FALSE(intersect(polygon, out, c.start, c.end));
        EXPECT_TRUE(sameBytes(polygon, c.polygon));
        EXPECT_TRUE(out.untouched());
    }
}

TEST(IntersectPolygon, SolvesTheWholeLineNotJustTheSegment) {
    struct Case {
        const char* name;
        Vec3 start, end;
        float alongX, alongZ, t;
    };
    const Case cases[] = {
        {"plane behind the start", {0.2f, 10, 0.2f}, {0.2f, 20, 0.2f}, 0.2f, 0.2f, -0.5f},
        {"plane beyond the end", {0.2f, 10, 0.2f}, {0.2f, 8, 0.2f}, 0.2f, 0.2f, 2.5f},
        {"outside the triangle", {0.9f, 10, 0.8f}, {0.9f, 0, 0.8f}, 0.9f, 0.8f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A triangle as large as the box, so the box passes every case.
        Polygon polygon(0, 5, 0, 0, 5, 1, 1, 5, 0, 0, 0, 0, 1, 1, 0);
        Outputs out;
        ASSERT_TRUE(intersect(polygon, out, c.start, c.end));
        EXPECT_NEAR(out.a, c.alongZ, 1e-6f);  // V1 lies along z, V2 along x
        EXPECT_NEAR(out.b, c.alongX, 1e-6f);
        EXPECT_NEAR(out.t, c.t, 1e-6f);
    }
}

// A tilted triangle whose plane no line below is parallel to, so true means
// exactly that the box let the line through. Lines with zero direction
// components on the box planes give 0 / 0, whose fate depends on the operand
// order of minOf and maxOf; the cube test must agree case by case.
TEST(IntersectPolygon, BoxRejectionIsTheCubeSlabTest) {
    const Polygon shape(0, 0, 0, 2, 1, 0, 0, 1, 2, 0, 0, 1, 0, 0, 1);
    const Cube box{shape.minX, shape.maxX, shape.minY, shape.maxY, shape.minZ, shape.maxZ, false};
    struct Case {
        Vec3 start, end;
        bool hit;
    };
    const Case cases[] = {
        {{1, -5, 1}, {1, 5, 1}, true},
        {{3, -5, 1}, {3, 5, 1}, false},
        {{shape.minX, -5, 1}, {shape.minX, 5, 1}, false},  // 0 / 0 on the lower plane
        {{shape.maxX, -5, 1}, {shape.maxX, 5, 1}, true},   // 0 / 0 on the upper plane
        // Missed in x; the z slab alone (0 / 0 on its upper plane) would let it through.
        {{3, -5, shape.maxZ}, {3, 5, shape.maxZ}, false},
        {{1, 0.5f, -5}, {1, 0.5f, 5}, true},
        {{1, 1.5f, -5}, {1, 1.5f, 5}, false},
        {{-4, -3, 1}, {6, 3, 1}, true},
        {{-4, 3, 1}, {6, 9, 1}, false},
        {{10, -1, 10}, {9, 1, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        Polygon polygon = shape;
        Outputs out;
        EXPECT_EQ(intersect(polygon, out, c.start, c.end), c.hit);
        EXPECT_EQ(lineHitsCube(box, c.start, c.end), c.hit);
    }
}

TEST(RotateVertices, ThreeRotationsRestoreTheOrder) {
    Polygon polygon = horizontalTriangle();
    const Polygon before = polygon;
    rotateVertices(polygon);
    EXPECT_EQ(polygon.texU[0], 20.0f);
    EXPECT_EQ(polygon.texV[2], 11.0f);
    EXPECT_EQ(polygon.posX[0], 1.0f);
    EXPECT_FALSE(sameBytes(polygon, before));
    rotateVertices(polygon);
    rotateVertices(polygon);
    EXPECT_TRUE(sameBytes(polygon, before));
}

}  // namespace
