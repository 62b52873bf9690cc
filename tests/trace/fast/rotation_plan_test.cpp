// The rotation plan that the scene's preparation makes against the plain plan
// (every polygon through the full tests, every pixel of its range through
// the literal solve): the marks, the event starts and the events must agree
// exactly on every mesh, as they decide bits of the picture. And what the
// plan assumes of the camera and the sun, against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "tests/trace/fast/plain_plan.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/fast/rotation_plan.h"
#include "trace/fast/rotation_screen.h"
#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace {

using namespace fastroute;

// Triangles laid along the lines of the picture: two corners on one pixel's
// primary ray, or on a line along the light, and the third off it. Solves
// along those lines meet pivots that round to zero, so these exercise the
// marks, the replays and their events far more than terrain does. One in
// eight has its first edge a hair long in x, so that its first pivot E1[x]
// is tiny against the other edge components: the bound then fails for lines
// far from its plane, which the quick screen must leave to the full test.
PolygonList grazingTriangles(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> column(0, ImageWidth - 1), row(0, ImageHeight - 1);
    std::uniform_real_distribution<float> along(0.2f, 1.5f), off(-3, 3), ground(0, 127);
    std::uniform_real_distribution<float> hair(-22, -12);  // log2 of the width
    PolygonList mesh;
    for (int i = 0; i < 3000; ++i) {
        if (i % 8 == 5) {
            const float x = ground(rng), y = ground(rng) / 4, z = ground(rng);
            const float w = std::exp2(hair(rng));
            mesh.emplace_back(x, y, z, x + w, y + off(rng), z + off(rng), x + off(rng),
                              y + off(rng), z + off(rng), 0, 0, 1, 0, 0, 1);
            continue;
        }
        Vec3 base = EyePoint;
        Vec3 d{};
        if (i % 4 == 3) {
            base = {ground(rng) * 1.5f, ground(rng) / 4, ground(rng)};
            d = {LightDirection.x * 30, LightDirection.y * 30, LightDirection.z * 30};
        } else {
            const Vec3 end = primaryRayEnd(column(rng), row(rng));
            d = {end.x - EyePoint.x, end.y - EyePoint.y, end.z - EyePoint.z};
        }
        const float t0 = along(rng), t1 = along(rng);
        const Vec3 a{base.x + t0 * d.x, base.y + t0 * d.y, base.z + t0 * d.z};
        const Vec3 b{base.x + t1 * d.x, base.y + t1 * d.y, base.z + t1 * d.z};
        const Vec3 c{a.x + off(rng), a.y + off(rng), a.z + off(rng)};
        mesh.emplace_back(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, 0, 0, 1, 0, 0, 1);
    }
    return mesh;
}

struct PlanScene {
    std::string name;
    PolygonList raw;
    PolygonList mesh;  // settled
};

std::vector<PlanScene> planScenes() {
    std::vector<PlanScene> scenes;
    const auto add = [&](std::string name, PolygonList mesh) {
        PolygonList raw = mesh;
        scenes.push_back({std::move(name), std::move(raw), settled(std::move(mesh))});
    };
#if defined(LANDSCAPE_SANITIZED_BUILD)
    const int routeScenes = 6, generatorSeeds = 4, grazingSeeds = 1;
#else
    const int routeScenes = 24, generatorSeeds = 8, grazingSeeds = 4;
#endif
    for (int seed = 0; seed < routeScenes; ++seed) {
        std::mt19937 rng(static_cast<std::uint32_t>(seed) * 7919u + 1u);
        add("route_scene_" + std::to_string(seed), routeSceneMesh(seed, rng));
    }
    for (int seed = 1; seed <= generatorSeeds; ++seed)  // seed 1 is the demo
        add("generated_seed_" + std::to_string(seed), meshOf(generatedHeightMap(seed)));
    add("apron_along_the_light", meshOf(apronAlongTheLight()));
    add("boxes_beyond_the_tree", withFarPolygon(meshOf(apronAlongTheLight())));
    for (int seed = 1; seed <= grazingSeeds; ++seed)
        add("grazing_triangles_" + std::to_string(seed), grazingTriangles(seed));
    return scenes;
}

void expectSamePlan(const RotationPlan& got, const RotationPlan& expected) {
    EXPECT_EQ(got.mayRotate, expected.mayRotate);
    EXPECT_EQ(got.start, expected.start);
    ASSERT_EQ(got.events.size(), expected.events.size());
    for (std::size_t e = 0; e < got.events.size(); ++e) {
        EXPECT_EQ(got.events[e].pixel, expected.events[e].pixel) << "event " << e;
        EXPECT_EQ(got.events[e].rotations, expected.events[e].rotations) << "event " << e;
    }
}

TEST(RotationPlan, MatchesThePlainPlanOnEveryScene) {
    int marked = 0, replayed = 0;
    int workers = 1;
    const CubeLevels levels{};
    for (const PlanScene& scene : planScenes()) {
        SCOPED_TRACE(scene.name);
        const RotationPlan expected = plainPlan(scene.mesh);
        // One worker, a few, all cores, in turn.
        workers = workers == 1 ? 3 : (workers == 3 ? workerCount() : 1);
        WorkerPool pool(workers);
        PolygonList mesh = scene.raw;
        expectSamePlan(prepareSettledScene(mesh, levels, pool).rotations, expected);
        marked +=
            static_cast<int>(std::count(expected.mayRotate.begin(), expected.mayRotate.end(), 1));
        replayed += static_cast<int>(expected.events.size());
    }
    // The scenes reach both outcomes that the plan records, many times over
    // (each set of grazing triangles alone gives dozens of either).
    EXPECT_GT(marked, 40);
    EXPECT_GT(replayed, 40);
    testing::Test::RecordProperty("marked", marked);
    testing::Test::RecordProperty("events", replayed);
}

// The one pass leaves each polygon in the vertex order that one literal
// solve leaves it in, along a line far from parallel to it (its normal), and
// gives each the solver data of that order with the plan's flags.
TEST(RotationPlan, OnePassSettlesAsTheFirstSolveAndFillsTheSolvers) {
    WorkerPool pool(3);
    const CubeLevels levels{};
    for (const PlanScene& scene : planScenes()) {
        SCOPED_TRACE(scene.name);
        PolygonList mesh = scene.raw;
        const FastScene prepared = prepareSettledScene(mesh, levels, pool);
        ASSERT_EQ(mesh.size(), scene.raw.size());
        ASSERT_EQ(prepared.solvers.size(), mesh.size());
        const RotationPlan& plan = prepared.rotations;
        for (std::size_t p = 0; p < mesh.size(); ++p) {
            Polygon solved = scene.raw[p];
            const Vec3 n = solved.normal;
            const Vec3 c{(solved.minX + solved.maxX) / 2, (solved.minY + solved.maxY) / 2,
                         (solved.minZ + solved.maxZ) / 2};
            float a, b, t, qx, qy, qz;
            intersectPolygon(solved, a, b, t, qx, qy, qz, c.x - n.x, c.y - n.y, c.z - n.z,
                             c.x + n.x, c.y + n.y, c.z + n.z);
            ASSERT_EQ(std::memcmp(&mesh[p], &solved, sizeof(Polygon)), 0) << "polygon " << p;
            FastSolver want = solverOf(mesh[p]);
            want.mayRotate = plan.mayRotate[p] != 0;
            want.replayed = plan.start[p + 1] > plan.start[p];
            const FastSolver& got = prepared.solvers[p];
            const bool same = std::memcmp(got.v0, want.v0, sizeof got.v0) == 0 &&
                              std::memcmp(got.e1, want.e1, sizeof got.e1) == 0 &&
                              std::memcmp(got.e2, want.e2, sizeof got.e2) == 0 &&
                              std::memcmp(&got.c, &want.c, sizeof got.c) == 0 &&
                              std::memcmp(&got.gr, &want.gr, sizeof got.gr) == 0 &&
                              got.p == want.p && got.usable == want.usable &&
                              got.mayRotate == want.mayRotate && got.replayed == want.replayed;
            ASSERT_TRUE(same) << "solver " << p;
        }
    }
}

RotationPlan planOf(const HeightMap& map) {
    WorkerPool pool(2);
    PolygonList mesh = meshOf(map);
    const CubeLevels levels{};
    return prepareSettledScene(mesh, levels, pool).rotations;
}

// An apron from edge height 18 rising by 2 along the edge lies exactly along
// the light: shadow rays may rotate it, so its pixels are traced in order.
TEST(RotationPlan, ApronAlongTheLightIsTracedInOrder) {
    const RotationPlan plan = planOf(apronAlongTheLight());
    const std::size_t apron = 49278 + 4 * 10;  // S1 of step z = 10
    EXPECT_EQ(plan.mayRotate.at(apron), 1);
    EXPECT_EQ(std::count(plan.mayRotate.begin(), plan.mayRotate.end(), 1), 1);
}

// Level ground seen from above: no line of the picture lies along a polygon.
TEST(RotationPlan, LevelGroundNeverRotatesAgain) {
    const RotationPlan plan = planOf(HeightMap(MapWidth * MapHeight, 128));
    EXPECT_EQ(std::count(plan.mayRotate.begin(), plan.mayRotate.end(), 1), 0);
    EXPECT_TRUE(plan.events.empty());
}

// --- The camera and the sun, as the plan takes them ----------------------------

// Every pixel's end point, and points along its ray before and beyond the
// image plane, go back to the pixel.
TEST(PlanCamera, PixelOfGivesBackThePixelOfEveryPrimaryRay) {
    for (int c = 0; c < ImageWidth; ++c)
        for (int r = 0; r < ImageHeight; ++r) {
            const Vec3 end = primaryRayEnd(c, r);
            for (const double s : {1.0, 0.25, 0.6, 1.7, 9.0}) {
                double column, row;
                pixelOf(EyePoint.x + s * (end.x - EyePoint.x),
                        EyePoint.y + s * (end.y - EyePoint.y),
                        EyePoint.z + s * (end.z - EyePoint.z), column, row);
                ASSERT_NEAR(column, c, 1e-3) << c << ", " << r << " at " << s;
                ASSERT_NEAR(row, r, 1e-3) << c << ", " << r << " at " << s;
            }
        }
}

// Boxes of the sizes and places a mesh has and some it has not: small and
// large, flat, beyond the picture's edges, and half of them about a point of
// some pixel's ray, from just before the eye to beyond the image plane (a
// box up to the eye's plane, or behind it, among them).
std::vector<Polygon> cameraBoxes() {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> x(-150, 350), y(-40, 120), z(-100, 200);
    std::uniform_real_distribution<float> small(0, 2), large(0, 60), along(0, 1.5f);
    std::uniform_int_distribution<int> column(0, ImageWidth - 1), row(0, ImageHeight - 1);
    std::vector<Polygon> boxes;
    for (int i = 0; i < 320; ++i) {
        Vec3 at{x(rng), y(rng), z(rng)};
        if (i % 2 == 1) {
            const Vec3 end = primaryRayEnd(column(rng), row(rng));
            const float t = i % 6 == 1 ? along(rng) / 15 : along(rng);
            at = {EyePoint.x + t * (end.x - EyePoint.x), EyePoint.y + t * (end.y - EyePoint.y),
                  EyePoint.z + t * (end.z - EyePoint.z)};
        }
        const auto extent = [&] { return i % 4 == 3 ? large(rng) : small(rng); };
        const float x0 = at.x - extent(), y0 = at.y - extent(), z0 = at.z - extent();
        const float x1 = at.x + extent(), y1 = i % 5 == 4 ? y0 : at.y + extent();
        const float z1 = at.z + extent();
        boxes.emplace_back(x0, y0, z0, x1, y1, z1, x0, y1, z1, 0, 0, 1, 0, 0, 1);
    }
    return boxes;
}

std::vector<Vec3> everyEndPoint() {
    std::vector<Vec3> ends(PixelCount);
    for (int c = 0; c < ImageWidth; ++c)
        for (int r = 0; r < ImageHeight; ++r) ends[pixelInOrder(c, r)] = primaryRayEnd(c, r);
    return ends;
}

// Every pixel whose primary ray meets a box lies in the box's pixel range.
TEST(PlanCamera, PixelsSeeingHoldsEveryPixelWhoseRayMeetsTheBox) {
    const std::vector<Vec3> ends = everyEndPoint();
    int met = 0, outside = 0;
    for (const Polygon& box : cameraBoxes()) {
        const PixelRange range = pixelsSeeing(box);
        const Cube cube = boxOf(box);
        for (int c = 0; c < ImageWidth; ++c)
            for (int r = 0; r < ImageHeight; ++r) {
                if (!lineHitsCube(cube, EyePoint, ends[pixelInOrder(c, r)])) continue;
                ++met;
                const bool inside = !range.empty && c >= range.c0 && c <= range.c1 &&
                                    r >= range.r0 && r <= range.r1;
                if (!inside) ++outside;
                ASSERT_TRUE(inside) << c << ", " << r << " meets the box at x " << box.minX << ".."
                                    << box.maxX << ", y " << box.minY << ".." << box.maxY << ", z "
                                    << box.minZ << ".." << box.maxZ;
            }
    }
    EXPECT_GT(met, 1000000);
    EXPECT_EQ(outside, 0);
}

// The screen's directions for a box hold those of every pixel of its range.
TEST(PlanCamera, ScreenHoldsTheDirectionsOfThePixelRange) {
    const DirectionBox picture = pictureDirections();
    int pixels = 0;
    for (const Polygon& box : cameraBoxes()) {
        const PixelRange range = pixelsSeeing(box);
        if (range.empty) continue;
        const DirectionBox screen = primaryScreenBox(box, picture);
        for (int c = range.c0; c <= range.c1; ++c)
            for (int r = range.r0; r <= range.r1; ++r) {
                const Vec3 end = primaryRayEnd(c, r);
                const float d[3] = {end.x - EyePoint.x, end.y - EyePoint.y, end.z - EyePoint.z};
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(screen.lo[k] <= d[k] && d[k] <= screen.hi[k])
                        << c << ", " << r << " axis " << k;
                ++pixels;
            }
    }
    EXPECT_GT(pixels, 100000);
}

// Every shadow ray's direction, from hit points anywhere within the box
// tree's bound and beyond it, lies within the plan's box around the sun.
TEST(PlanSun, EveryShadowDirectionLiesWithinTheSlack) {
    const DirectionBox box = shadowDirections();
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> anywhere(-4096, 4096), terrain(-64, 256);
    for (int i = 0; i < 1000000; ++i) {
        const Vec3 q = i % 2 ? Vec3{anywhere(rng), anywhere(rng), anywhere(rng)}
                             : Vec3{terrain(rng), terrain(rng) / 4, terrain(rng)};
        const Vec3 start = shadowRayStart(q), end = shadowRayEnd(q);
        const float d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(box.lo[k] <= d[k] && d[k] <= box.hi[k])
                << "from " << q.x << ", " << q.y << ", " << q.z << " axis " << k;
    }
}

}  // namespace
