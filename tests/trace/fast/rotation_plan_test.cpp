// The rotation plan that the all-cores route prepares against the same plan
// worked out without its shortcuts (every polygon through the full tests,
// every replayed pixel through the literal solve): the marks, the event
// starts and the events must agree exactly on every mesh, as they decide
// bits of the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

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
    EXPECT_EQ(got.inOrder, expected.inOrder);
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
    for (const PlanScene& scene : planScenes()) {
        SCOPED_TRACE(scene.name);
        WorkerPool alone(1);
        const RotationPlan expected = planRotationsPlain(scene.mesh, alone);
        // One worker, a few, all cores, in turn.
        workers = workers == 1 ? 3 : (workers == 3 ? workerCount() : 1);
        WorkerPool pool(workers);
        expectSamePlan(planRotations(scene.mesh, pool), expected);
        marked += static_cast<int>(std::count(expected.inOrder.begin(), expected.inOrder.end(), 1));
        replayed += static_cast<int>(expected.events.size());
    }
    // The scenes reach both outcomes that the plan records, many times over
    // (each set of grazing triangles alone gives dozens of either).
    EXPECT_GT(marked, 40);
    EXPECT_GT(replayed, 40);
    testing::Test::RecordProperty("marked", marked);
    testing::Test::RecordProperty("events", replayed);
}

// The one pass that settles, plans and fills the solvers gives what the
// three steps give: the settled mesh, the plan and every solver's fields.
TEST(RotationPlan, OnePassGivesWhatTheStepsGive) {
    WorkerPool pool(3);
    const CubeLevels levels{};
    for (const PlanScene& scene : planScenes()) {
        SCOPED_TRACE(scene.name);
        PolygonList stepwise = scene.raw, once = scene.raw;
        settleRotations(stepwise, pool);
        const FastScene expected =
            prepareFastScene(stepwise, levels, pool, planRotations(stepwise, pool));
        const FastScene got = prepareSettledScene(once, levels, pool);
        ASSERT_EQ(once.size(), stepwise.size());
        for (std::size_t p = 0; p < once.size(); ++p)
            ASSERT_EQ(std::memcmp(&once[p], &stepwise[p], sizeof(Polygon)), 0) << "polygon " << p;
        expectSamePlan(got.rotations, expected.rotations);
        ASSERT_EQ(got.solvers.size(), expected.solvers.size());
        for (std::size_t p = 0; p < got.solvers.size(); ++p) {
            const FastSolver &a = got.solvers[p], &b = expected.solvers[p];
            const bool same = std::memcmp(a.v0, b.v0, sizeof a.v0) == 0 &&
                              std::memcmp(a.e1, b.e1, sizeof a.e1) == 0 &&
                              std::memcmp(a.e2, b.e2, sizeof a.e2) == 0 &&
                              std::memcmp(&a.c, &b.c, sizeof a.c) == 0 &&
                              std::memcmp(&a.gr, &b.gr, sizeof a.gr) == 0 && a.p == b.p &&
                              a.usable == b.usable && a.mayRotate == b.mayRotate &&
                              a.replayed == b.replayed;
            ASSERT_TRUE(same) << "solver " << p;
        }
        EXPECT_EQ(got.all.nodes.size(), expected.all.nodes.size());
        EXPECT_EQ(got.rotating.nodes.size(), expected.rotating.nodes.size());
    }
}

}  // namespace
