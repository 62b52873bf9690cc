#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/parallel.h"
#include "tests/trace/trace_fixtures.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

// The line falls 10 units from y = 10 to y = 0, so a level triangle at height y is met at t = (10
// - y) / 10, for example 0.8 at y = 2.
constexpr Vec3 DownStart{0.2f, 10, 0.2f};
constexpr Vec3 DownEnd{0.2f, 0, 0.2f};

// Takes the mesh by value: solving a polygon can rotate its stored data, and the copy keeps that
// away from the caller's mesh. The levels are built from the mesh size, so the two agree.
std::optional<NearestHit> nearest(PolygonList mesh, Vec3 start, Vec3 end) {
    const CubeLevels levels = everyCubeHit(mesh.size());
    return findNearestHit(mesh, levels, start, end);
}

// Solves one polygon without the search around it, so a test can tell a miss in the geometry from
// a hit that the search rejects.
float tAlone(Polygon polygon, Vec3 start, Vec3 end) {
    float a = 0, b = 0, t = -1, qx = 0, qy = 0, qz = 0;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value. After a failure t is still returned.
    EXPECT_TRUE(intersectPolygon(polygon, a, b, t, qx, qy, qz, start.x, start.y, start.z, end.x,
                                 end.y, end.z));
    return t;
}

TEST(FindNearestHit, EmptyMeshIsSky) { EXPECT_FALSE(nearest({}, DownStart, DownEnd)); }

TEST(FindNearestHit, NearestWinsAndTiesGoToTheLowerIndex) {
    // The parameters are 0.8, 0.5 and 0.5. Index 0 loses although it comes first, and index 2 only
    // equals the best so far, so index 1 must stay.
    const PolygonList mesh = {flatTriangleAround(0.2f, 2, 0.2f, 1),
                              flatTriangleAround(0.2f, 5, 0.2f, 1),
                              flatTriangleAround(0.2f, 5, 0.2f, 1)};
    const auto hit = nearest(mesh, DownStart, DownEnd);
    // Fatal on purpose: dereferencing an empty optional in the checks below would be undefined
    // behaviour.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->polygon, 1);
    EXPECT_NEAR(hit->t, 0.5f, 1e-6f);
    EXPECT_NEAR(hit->hitPoint.x, 0.2f, 1e-6f);
    EXPECT_EQ(hit->hitPoint.y, 5.0f);
    EXPECT_NEAR(hit->hitPoint.z, 0.2f, 1e-6f);
}

TEST(FindNearestHit, ParameterZeroOrBelowNeverCounts) {
    const Polygon atStart = flatTriangleAround(0.2f, 10, 0.2f, 1);
    // Pins the parameter to exactly zero, so that the boundary itself is tested and not a tiny
    // value on either side of it.
    ASSERT_EQ(tAlone(atStart, DownStart, DownEnd), 0.0f);
    // The parameters are 0, -0.2 and 0.8. Only the last is above zero, so the farthest triangle
    // along the line wins.
    const PolygonList mesh = {atStart, flatTriangleAround(0.2f, 12, 0.2f, 1),
                              flatTriangleAround(0.2f, 2, 0.2f, 1)};
    const auto hit = nearest(mesh, DownStart, DownEnd);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->polygon, 2);
}

TEST(FindNearestHit, BeyondTheEndCounts) {
    // The segment is 2 long and the triangle lies 5 below the start, so t = 5 / 2 = 2.5. The end
    // point sets direction and scale but doesn't limit the search.
    const auto hit = nearest({flatTriangleAround(0.2f, 5, 0.2f, 1)}, DownStart, {0.2f, 8, 0.2f});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->t, 2.5f, 1e-5f);
}

TEST(FindNearestHit, OnlyPointsInsideOrOnTheTriangleCount) {
    // The line passes the small triangle's box but not the triangle (a + b > 1).
    const Polygon small(0, 6, 0, 0.3f, 6, 0, 0, 6, 0.3f, 0, 0, 1, 0, 0, 1);
    // At (0.2, 0.2) with legs of 0.3, a and b are each about 0.67 and sum to 1.33. The small
    // triangle would win with t = 0.4 if its box alone counted, so index 1 at t = 0.5 proves the
    // rejection.
    const auto past = nearest({small, flatTriangleAround(0.2f, 5, 0.2f, 1)}, DownStart, DownEnd);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->polygon, 1);

    // The line runs through the edge x = 0.2 of this one: accepted.
    const Polygon edge(0.2f, 6, 0, 1, 6, 0, 0.2f, 6, 1, 0, 0, 1, 0, 0, 1);
    // The edge triangle is at y = 6, so t = 0.4 beats 0.5. Were points on the edge refused, index
    // 0 would be returned.
    const auto onEdge = nearest({flatTriangleAround(0.2f, 5, 0.2f, 1), edge}, DownStart, DownEnd);
    ASSERT_TRUE(onEdge);
    EXPECT_EQ(onEdge->polygon, 1);
}

TEST(FindNearestHit, NearestAtOrBeyond999IsSky) {
    struct Case {
        float startY;
        bool hit;
    };
    // The ground is 5 below the start; the segment is half a unit long.
    const Case cases[] = {{503.5f, true}, {504.0f, true}, {504.5f, false}, {505.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startY);
        const Polygon ground = flatTriangleAround(0.2f, 5, 0.2f, 1);
        const Vec3 start{0.2f, c.startY, 0.2f}, end{0.2f, c.startY - 0.5f, 0.2f};
        // Shows that the polygon is still met at the exact parameter, so a miss in the next check
        // comes from the limit and not from the geometry.
        EXPECT_EQ(tAlone(ground, start, end), (c.startY - 5) * 2);
        EXPECT_EQ(nearest({ground}, start, end).has_value(), c.hit);
    }
}

// The point straight towards the sun from q at height y.
Vec3 towardsSun(Vec3 q, float y) {
    // Solves q.y + LightDirection.y * s = y for s, then moves x and z by the same s. A height
    // below q gives the point on the opposite side, which the "blocker behind" case uses.
    const float s = (y - q.y) / LightDirection.y;
    return {q.x + LightDirection.x * s, y, q.z + LightDirection.z * s};
}

// A level triangle around the point where the line from q to the sun crosses height y, so it
// covers that line.
Polygon blockerAt(Vec3 q, float y, float size) {
    const Vec3 p = towardsSun(q, y);
    return flatTriangleAround(p.x, p.y, p.z, size);
}

TEST(TestShadow, OtherPolygonsTowardsTheSunShadow) {
    const Vec3 q{10, 0, 10};
    const Polygon ground = flatTriangleAround(q.x, q.y, q.z, 1);
    struct Case {
        const char* name;
        PolygonList mesh;
        std::uint16_t hitPolygon;
        bool shadow;
    };
    // The pair at 0.005 and 0.02 brackets the height by which the shadow ray's start is raised. In
    // "the hit polygon itself" the blocker is the same as in "blocker above", but it is passed as
    // the hit polygon and must be skipped.
    const Case cases[] = {
        {"open sky", {ground}, 0, false},
        {"blocker above", {ground, blockerAt(q, 4, 1)}, 0, true},
        {"blocker far away", {ground, blockerAt(q, 400, 2)}, 0, true},
        {"the hit polygon itself", {ground, blockerAt(q, 4, 1)}, 1, false},
        {"blocker behind", {ground, blockerAt(q, -4, 1)}, 0, false},
        {"below the raised start", {ground, blockerAt(q, 0.005f, 1)}, 0, false},
        {"just above the raised start", {ground, blockerAt(q, 0.02f, 1)}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh, writable copy for each case, since testing a polygon may rotate it in place and
        // the cases are const.
        PolygonList mesh = c.mesh;
        EXPECT_EQ(testShadow(mesh, everyCubeHit(mesh.size()), q, c.hitPolygon), c.shadow);
    }
}

TEST(TestShadow, StopsAtTheFirstBlocker) {
    const Vec3 q{10, 0, 10};
    // A flat triangle is always rotated once when it is solved, so an
    // untouched polygon 2 shows that the walk never reached it.
    PolygonList mesh = {flatTriangleAround(q.x, q.y, q.z, 1), blockerAt(q, 4, 1),
                        blockerAt(q, 8, 1)};
    const Polygon last = mesh[2];
    const CubeLevels levels = everyCubeHit(mesh.size());
    EXPECT_TRUE(testShadow(mesh, levels, q, 0));
    EXPECT_EQ(std::memcmp(&mesh[2], &last, sizeof last), 0);
    // With polygon 1 skipped as the hit one, the walk has to go on to polygon 2. The changed bytes
    // show that the earlier comparison can detect a visit at all.
    EXPECT_TRUE(testShadow(mesh, levels, q, 1));
    EXPECT_NE(std::memcmp(&mesh[2], &last, sizeof last), 0);
}

TEST(PrimaryRay, EndPointsOnTheImagePlane) {
    const Vec3 first = primaryRayEnd(0, 0);
    EXPECT_EQ(first.x, 16.0f);
    EXPECT_EQ(first.y, -64.0f);
    EXPECT_EQ(first.z, 80.0f);
    const Vec3 last = primaryRayEnd(599, 399);
    EXPECT_EQ(last.x, 178.928f);
    EXPECT_FLOAT_EQ(last.y, 63.68f);
    // Rows climb by 0.32 from -64, so row 200 gives -64 + 64 = 0 and row 399 gives 63.68.
    EXPECT_EQ(primaryRayEnd(300, 200).y, 0.0f);
}

TEST(SkyColor, RunsFromRedToPaleOrange) {
    struct Case {
        int row;
        float green, blue;
    };
    // The channels are compared exactly, so the gradient has to yield these whole numbers and not
    // fractions near them.
    const Case cases[] = {{0, 0, 0}, {200, 127, 64}, {399, 254, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Vec3 sky = skyColor(c.row);
        EXPECT_EQ(sky.x, 255.0f);
        EXPECT_EQ(sky.y, c.green);
        EXPECT_EQ(sky.z, c.blue);
    }
}

using TraceRoute = void (*)(PolygonList&, const CubeLevels&, const TextureSet&, ColorBuffer&,
                            DepthBuffer&);

void printTenths(int tenths) { std::cout << progressLine(tenths) << std::endl; }

// The literal route on the classic scene, its tenths printed as the program does.
void traceRaysClassic(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                      ColorBuffer& color, DepthBuffer& depth) {
    traceRaysLiteral(mesh, levels, textures, color, depth, Scene{}, printTenths);
}

// The all-cores route on a pool of the machine's size.
void traceRaysAllCores(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                       ColorBuffer& color, DepthBuffer& depth) {
    WorkerPool pool;
    fastroute::traceRaysFast(mesh, levels, textures, color, depth, pool, printTenths);
}

// Both routes of the tracing stage must pass every test below.
class TraceRays : public testing::TestWithParam<TraceRoute> {};

INSTANTIATE_TEST_SUITE_P(Routes, TraceRays, testing::Values(&traceRaysClassic, &traceRaysAllCores),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Literal" : "AllCores");
                         });

TEST_P(TraceRays, EmptyMeshIsAllSkyWithTenProgressLines) {
    PolygonList mesh;
    const CubeLevels levels = everyCubeHit(0);
    const TextureSet textures = makeTextures({});
    // NaN compares unequal to everything, itself included, so a pixel that a route leaves
    // unwritten fails the comparisons below.
    const float garbage = std::numeric_limits<float>::quiet_NaN();
    ColorBuffer color(3 * PixelCount, garbage);
    DepthBuffer depth(PixelCount, garbage);

    testing::internal::CaptureStdout();
    GetParam()(mesh, levels, textures, color, depth);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output,
              " 1 / 10\n 2 / 10\n 3 / 10\n 4 / 10\n 5 / 10\n 6 / 10\n 7 / 10\n 8 / 10\n 9 / 10\n"
              "10 / 10\n");
    for (int r = 0; r < ImageHeight; ++r) {
        const Vec3 sky = skyColor(r);
        for (int c = 0; c < ImageWidth; ++c) {
            const int pixel = ImageWidth * r + c;
            // Pixels are stored row by row with three floats each. ASSERT ends the test at the
            // first wrong pixel instead of reporting thousands.
            ASSERT_EQ(color[3 * pixel], sky.x);
            ASSERT_EQ(color[3 * pixel + 1], sky.y);
            ASSERT_EQ(color[3 * pixel + 2], sky.z);
            ASSERT_EQ(depth[pixel], SkyDepth);
        }
    }
}

// Ground under the whole view and a raised plate casting a shadow on it:
// every pixel must carry the depth, colour and shadow of its own ray.
TEST_P(TraceRays, EachPixelGetsTheHitOfItsOwnRay) {
    const Polygon ground(-200, 0, -200, 600, 0, -200, -200, 0, 600, 0, 0, 1, 0, 0, 1);
    PolygonList mesh = {ground, flatTriangleAround(100, 20, 50, 10)};
    const CubeLevels levels = everyCubeHit(mesh.size());
    UniformSurfaces surfaces;
    surfaces.rockNormal[0] = 90;  // tilt the normal so the sun term shows
    const TextureSet textures = makeTextures(surfaces);
    ColorBuffer color(3 * PixelCount, 0);
    DepthBuffer depth(PixelCount, 0);
    testing::internal::CaptureStdout();
    GetParam()(mesh, levels, textures, color, depth);
    // Ends the capture and drops the progress lines, which this test doesn't check.
    testing::internal::GetCapturedStdout();

    // The same pieces again on the (now settled) mesh.
    ColorBuffer expected(3 * PixelCount, 0);
    int shadowed = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        for (int r = 0; r < ImageHeight; ++r) {
            const int pixel = ImageWidth * r + c;
            const auto hit = findNearestHit(mesh, levels, EyePoint, primaryRayEnd(c, r));
            ASSERT_TRUE(hit);
            const Vec3 q = hit->hitPoint;
            // The depth is the distance from (128, 128, 192) to the hit point, and dividing by it
            // gives the unit view direction. Results are compared for equality, so a change in the
            // order of the arithmetic here could break the match.
            const float dx = q.x - 128, dy = q.y - 128, dz = q.z - 192;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            ASSERT_EQ(depth[pixel], d) << c << " " << r;
            const bool inShadow = testShadow(mesh, levels, q, hit->polygon);
            shadowed += inShadow;
            shadeHit({q, hit->polygon, inShadow, d, {dx / d, dy / d, dz / d}, c, r}, mesh, textures,
                     expected);
            ASSERT_EQ(color[3 * pixel], expected[3 * pixel]) << c << " " << r;
            ASSERT_EQ(color[3 * pixel + 1], expected[3 * pixel + 1]);
            ASSERT_EQ(color[3 * pixel + 2], expected[3 * pixel + 2]);
        }
    }
    // Both bounds guard the test itself: the scene must contain shadowed pixels, yet leave more
    // than half of them lit, so that both shading cases are really compared.
    EXPECT_GT(shadowed, 0);
    EXPECT_LT(shadowed, PixelCount / 2);
}

// Depth planes for fillSkyDepths: all sky unless set.
struct DepthPlane {
    DepthBuffer depth = DepthBuffer(PixelCount, SkyDepth);
    float& at(int c, int r) { return depth[ImageWidth * r + c]; }
};

TEST(FillSkyDepths, SevenSurfaceNeighboursFillSixDoNot) {
    for (int surfaces = 6; surfaces <= 7; ++surfaces) {
        SCOPED_TRACE(surfaces);
        DepthPlane plane;
        int placed = 0;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                if ((i != 0 || j != 0) && placed < surfaces)
                    plane.at(10 + i, 10 + j) = float(++placed);
        DepthPlane expected = plane;
        if (surfaces == 7) expected.at(10, 10) = 28.0f / 7.0f;
        fillSkyDepths(plane.depth, ClassicPicture);
        EXPECT_EQ(plane.depth, expected.depth);
    }
}

TEST(FillSkyDepths, CornerNeverFills) {
    DepthPlane plane;
    for (float& d : plane.depth) d = 5.0f;
    plane.at(0, 0) = SkyDepth;
    plane.at(599, 399) = SkyDepth;
    const DepthPlane expected = plane;
    fillSkyDepths(plane.depth, ClassicPicture);
    EXPECT_EQ(plane.depth, expected.depth);
}

TEST(FillSkyDepths, FirstColumnCountsItsOwnColumnTwice) {
    const int r = 200;
    DepthPlane plane;
    plane.at(0, r - 1) = 1;
    plane.at(0, r + 1) = 2;
    plane.at(1, r - 1) = 3;
    plane.at(1, r) = 4;
    plane.at(1, r + 1) = 5;
    DepthPlane expected = plane;
    expected.at(0, r) = (2 * 1.0f + 2 * 2.0f + 3 + 4 + 5) / 7;
    fillSkyDepths(plane.depth, ClassicPicture);
    EXPECT_EQ(plane.depth, expected.depth);

    // With one of the five distinct neighbours sky, the count stays below 7.
    DepthPlane short1 = expected;
    short1.at(0, r) = SkyDepth;
    short1.at(1, r) = SkyDepth;
    const DepthPlane unchanged = short1;
    fillSkyDepths(short1.depth, ClassicPicture);
    EXPECT_EQ(short1.depth, unchanged.depth);
}

TEST(FillSkyDepths, StackedSkyPixelsFillInTurn) {
    const int c = 50, r = 100;
    DepthPlane plane;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 2; ++j) plane.at(c + i, r + j) = j == -1 ? 1.0f : 9.0f;
    plane.at(c, r) = SkyDepth;
    plane.at(c, r + 1) = SkyDepth;
    DepthPlane expected = plane;
    const float first = (1.0f + 9 + 9 + 1 + 1 + 9 + 9) / 7;
    expected.at(c, r) = first;
    // In the pass's order: column c - 1, then c (the first fill, itself), then c + 1.
    expected.at(c, r + 1) = (9.0f + 9 + 9 + first + 9 + 9 + 9 + 9) / 8;
    fillSkyDepths(plane.depth, ClassicPicture);
    EXPECT_EQ(plane.depth, expected.depth);
    EXPECT_NE(expected.at(c, r + 1), 9.0f);
}

// --- The sky fill at other sizes --------------------------------------------------

// A depth plane of any size: all sky unless set.
struct SizedPlane {
    explicit SizedPlane(PictureSize s, float fill = SkyDepth)
        : size(s), depth(static_cast<std::size_t>(pixelCount(s)), fill) {}
    float& at(int c, int r) { return depth[static_cast<std::size_t>(size.width * r + c)]; }
    PictureSize size;
    DepthBuffer depth;
};

TEST(FillSkyDepths, BlockSideIsTheOddNumberNearestThreeK) {
    // k = 2 lies halfway between sides 5 and 7 and takes 7; k = 3 takes 9.
    const struct {
        PictureSize size;
        int reach;
    } cases[] = {{{600, 400}, 1},  {{16, 16}, 1},     {{601, 399}, 1},   {{2000, 300}, 1},
                 {{333, 1000}, 1}, {{700, 700}, 1},   {{800, 800}, 2},   {{900, 600}, 2},
                 {{1200, 800}, 3}, {{1800, 1200}, 4}, {{3000, 2000}, 7}, {{16384, 16384}, 40}};
    for (const auto& c : cases)
        EXPECT_EQ(skyBlockReach(c.size), c.reach) << c.size.width << " x " << c.size.height;
}

TEST(FillSkyDepths, InteriorPixelFillsPastTwoThirdsOfItsBlock) {
    // Blocks of 9, 25, 49 and 81 taps: 7, 17, 33 and 55 surface taps fill,
    // one fewer does not. The surface taps are the first in tap order, with
    // depths 1, 2, 3 ... (their sum is exact in float).
    const struct {
        PictureSize size;
        int fills;
    } cases[] = {{{600, 400}, 7}, {{900, 600}, 17}, {{1200, 800}, 33}, {{1800, 1200}, 55}};
    for (const auto& c : cases) {
        const int reach = skyBlockReach(c.size);
        const int x = c.size.width / 2, y = c.size.height / 3;
        for (const int surfaces : {c.fills - 1, c.fills}) {
            SCOPED_TRACE(testing::Message()
                         << c.size.width << " x " << c.size.height << ", " << surfaces);
            SizedPlane plane(c.size);
            int placed = 0;
            for (int i = -reach; i <= reach; ++i)
                for (int j = -reach; j <= reach; ++j)
                    if ((i != 0 || j != 0) && placed < surfaces)
                        plane.at(x + i, y + j) = static_cast<float>(++placed);
            SizedPlane expected = plane;
            if (surfaces == c.fills)
                expected.at(x, y) = static_cast<float>(surfaces * (surfaces + 1) / 2) /
                                    static_cast<float>(surfaces);
            fillSkyDepths(plane.depth, c.size);
            EXPECT_EQ(plane.depth, expected.depth);
        }
    }
}

TEST(FillSkyDepths, LargerBlocksAtTheBorderCountClampedTapsAgain) {
    // At k = 2 (7 x 7 taps) the corner pixel is 16 of its own taps, so it
    // fills only when every other tap is surface: 33 of 49. A sky pixel at
    // (3, 3) (one tap) keeps it from filling, then fills itself.
    const PictureSize size{1200, 800};
    for (const bool hole : {false, true}) {
        SizedPlane plane(size, 5.0f);
        plane.at(0, 0) = SkyDepth;
        if (hole) plane.at(3, 3) = SkyDepth;
        SizedPlane expected(size, 5.0f);
        if (hole) expected.at(0, 0) = SkyDepth;
        fillSkyDepths(plane.depth, size);
        EXPECT_EQ(plane.depth, expected.depth) << hole;
    }
    // In column 0 the taps of columns -3 .. 0 all read column 0: its six
    // neighbours there count 24 times, with column 1 31 times (too few), with
    // columns 1 and 2 38 times.
    const int r = 400;
    for (const int columns : {2, 3}) {
        SizedPlane plane(size);
        for (int x = 0; x < columns; ++x)
            for (int j = -3; j <= 3; ++j) plane.at(x, r + j) = 5.0f;
        plane.at(0, r) = SkyDepth;
        SizedPlane expected = plane;
        if (columns == 3) expected.at(0, r) = 5.0f;
        fillSkyDepths(plane.depth, size);
        EXPECT_EQ(plane.depth, expected.depth) << columns;
    }
}

}  // namespace
