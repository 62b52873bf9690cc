// The all-cores tracing route against the literal one-thread walk on whole
// random scenes: pictures, depths and console lines must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/fast/route.h"
#include "trace/fast/fast_trace.h"
#include "trace/trace.h"

namespace {

#if defined(LANDSCAPE_SANITIZED_BUILD)
constexpr int SceneCount = 4;  // the sanitizers make each literal render slow
#else
constexpr int SceneCount = 24;
#endif

// LANDSCAPE_ROUTE_SCENES=N compares only the first N scenes (at least 6, one
// of each kind); the others skip, saying so. The ARM preset sets it, as its
// emulator makes each literal render many times slower.
int scenesToCompare() {
    const char* asked = std::getenv("LANDSCAPE_ROUTE_SCENES");
    if (!asked || !*asked) return SceneCount;
    return std::min(std::max(std::atoi(asked), 6), SceneCount);
}

TextureSet randomTextures(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    const auto fill = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(byte(rng));
        return v;
    };
    const std::size_t texels = TextureSize * TextureSize;
    return {fill(3 * texels), fill(3 * texels), fill(3 * texels), fill(3 * texels),
            fill(texels),     fill(texels),     fill(texels)};
}

struct Render {
    ColorBuffer color = ColorBuffer(3 * PixelCount);
    DepthBuffer depth = DepthBuffer(PixelCount);
    std::string output;
};

template <class Trace>
Render render(PolygonList mesh, const CubeLevels& levels, const TextureSet& textures,
              Trace&& trace) {
    Render out;
    testing::internal::CaptureStdout();
    trace(mesh, levels, textures, out.color, out.depth);
    out.output = testing::internal::GetCapturedStdout();
    return out;
}

class Routes : public testing::TestWithParam<int> {};

// The literal one-thread walk against the fast route on `workers` threads:
// colour, depth and console byte for byte.
void expectSameBits(const PolygonList& mesh, const TextureSet& textures, int workers) {
    testing::internal::CaptureStdout();
    const CubeLevels levels = buildCubeLevels(mesh);
    testing::internal::GetCapturedStdout();
    const Render literal = render(mesh, levels, textures, traceRaysLiteral);
    WorkerPool pool(workers);
    const Render fast = render(mesh, levels, textures,
                               [&](PolygonList& m, const CubeLevels& l, const TextureSet& t,
                                   ColorBuffer& c, DepthBuffer& d) {
                                   traceRaysFast(m, l, t, c, d, pool);
                               });
    EXPECT_EQ(fast.output, literal.output);
    EXPECT_EQ(std::memcmp(fast.color.data(), literal.color.data(), fast.color.size() * 4), 0);
    EXPECT_EQ(std::memcmp(fast.depth.data(), literal.depth.data(), fast.depth.size() * 4), 0);
    int sky = 0;
    for (float d : literal.depth) sky += d > 999999;
    testing::Test::RecordProperty("sky_pixels", sky);
}

TEST_P(Routes, AllCoresGivesTheLiteralBits) {
    const int seed = GetParam();
    if (seed >= scenesToCompare())
        GTEST_SKIP() << "LANDSCAPE_ROUTE_SCENES=" << scenesToCompare() << " leaves this scene out";
    std::mt19937 rng(static_cast<std::uint32_t>(seed) * 7919u + 1u);
    const PolygonList mesh = routeSceneMesh(seed, rng);
    const TextureSet textures = randomTextures(rng);
    // All cores in every third scene, a few workers in the others.
    expectSameBits(mesh, textures, seed % 3 == 0 ? workerCount() : 1 + seed % 5);
}

INSTANTIATE_TEST_SUITE_P(RandomScenes, Routes, testing::Range(0, SceneCount));

// Lines along the axes have zero direction components, for which the tree
// hands over to the cube walk.
TEST(Routes, AxisParallelLinesFindTheSameHits) {
    std::mt19937 rng(5);
    HeightMap map = randomHeightMap(Relief::Noise, rng);
    blurHeightMap(map);
    testing::internal::CaptureStdout();
    PolygonList mesh = buildTerrainMesh(map);
    const CubeLevels levels = buildCubeLevels(mesh);
    testing::internal::GetCapturedStdout();
    WorkerPool pool(3);
    settleRotations(mesh, pool);
    const FastScene scene = prepareFastScene(mesh, levels, pool);
    PolygonList literalMesh = mesh;
    std::uniform_real_distribution<float> x(-60, 250), z(-60, 190);
    for (int i = 0; i < 300; ++i) {
        const Vec3 top{x(rng), 60, z(rng)};
        const Vec3 bottom{top.x, -10, top.z};
        const auto expected = findNearestHit(literalMesh, levels, top, bottom);
        const auto got = findNearestHitFast(scene, top, bottom);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->polygon, expected->polygon);
        EXPECT_EQ(std::memcmp(&got->hitPoint, &expected->hitPoint, sizeof(Vec3)), 0);
        EXPECT_EQ(testShadowFast(scene, got->hitPoint, got->polygon),
                  testShadow(literalMesh, levels, expected->hitPoint, expected->polygon));
    }
}

// Scenes that send pixels down the rarer branches of the route: rays that
// meet a polygon a shadow ray may rotate (the in-order pixels with their
// literal solves), polygons whose order primary rays change (the replayed
// solves), and boxes beyond the tree's bound (every ray through the cube
// walk).
struct RareScene {
    const char* name;
    PolygonList (*mesh)();
    int workers;
};

// workers 0: all cores. The sanitizer build takes the first two.
const RareScene RareScenes[] = {
    {"apron_along_the_light", [] { return meshOf(apronAlongTheLight()); }, 3},
    {"generated_seed_4", [] { return meshOf(generatedHeightMap(4)); }, 2},
    {"generated_seed_3", [] { return meshOf(generatedHeightMap(3)); }, 0},
    {"boxes_beyond_the_tree", [] { return withFarPolygon(meshOf(apronAlongTheLight())); }, 4},
};
#if defined(LANDSCAPE_SANITIZED_BUILD)
constexpr std::size_t RareSceneCount = 2;
#else
constexpr std::size_t RareSceneCount = std::size(RareScenes);
#endif

class RareBranches : public testing::TestWithParam<RareScene> {};

TEST_P(RareBranches, AllCoresGivesTheLiteralBits) {
    std::mt19937 rng(17);
    const int workers = GetParam().workers > 0 ? GetParam().workers : workerCount();
    expectSameBits(GetParam().mesh(), randomTextures(rng), workers);
}

INSTANTIATE_TEST_SUITE_P(Scenes, RareBranches,
                         testing::ValuesIn(RareScenes, RareScenes + RareSceneCount),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row's search among its column's gathered polygons against the same
// search through the tree, ray by ray: the same hit to the bit, and every
// row that the tree's (wider) test sends in order for a polygon that may
// rotate again sent there too when its own box test meets one.
void expectColumnsMatchTheTree(PolygonList mesh) {
    using namespace fastroute;
    testing::internal::CaptureStdout();
    const CubeLevels levels = buildCubeLevels(mesh);
    testing::internal::GetCapturedStdout();
    WorkerPool pool(2);
    settleRotations(mesh, pool);
    const FastScene scene = prepareFastScene(mesh, levels, pool, planRotations(mesh, pool));
    ColumnCandidates column;
    int rowsInOrder = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        ASSERT_TRUE(gatherColumn(scene, makeRay(EyePoint, primaryRayEnd(c, 0)), column)) << c;
        for (int r = 0; r < ImageHeight; ++r) {
            const Ray ray = makeRay(EyePoint, primaryRayEnd(c, r));
            const auto pixel = static_cast<std::uint32_t>(ImageHeight * c + r);
            if (columnMeetsRotating(column, ray)) {
                EXPECT_TRUE(meetsRotating(scene, ray)) << c << ", " << r;
                ++rowsInOrder;
                continue;
            }
            const Best fromColumn = nearestInColumn(scene, column, ray, pixel);
            const Best fromTree = nearestSettled(scene, ray, pixel);
            ASSERT_EQ(std::memcmp(&fromColumn.t, &fromTree.t, 4), 0) << c << ", " << r;
            ASSERT_EQ(fromColumn.index, fromTree.index) << c << ", " << r;
            ASSERT_EQ(std::memcmp(&fromColumn.q, &fromTree.q, sizeof(Vec3)), 0) << c << ", " << r;
        }
    }
    testing::Test::RecordProperty("rows_in_order", rowsInOrder);
}

TEST(ColumnSearch, RandomReliefFindsTheTreesHits) {
    std::mt19937 rng(11);
    HeightMap map = randomHeightMap(Relief::Noise, rng);
    blurHeightMap(map);
    expectColumnsMatchTheTree(meshOf(map));
}

TEST(ColumnSearch, GeneratedSceneFindsTheTreesHits) {
    expectColumnsMatchTheTree(meshOf(generatedHeightMap(3)));
}

TEST(ColumnSearch, ApronAlongTheLightFindsTheTreesHits) {
    expectColumnsMatchTheTree(meshOf(apronAlongTheLight()));
}

// Beyond the tree's bound there is nothing to gather from: the rows take the
// tree's own fallback.
TEST(ColumnSearch, BoxesBeyondTheTreeAreNotGathered) {
    using namespace fastroute;
    PolygonList mesh = withFarPolygon(meshOf(apronAlongTheLight()));
    testing::internal::CaptureStdout();
    const CubeLevels levels = buildCubeLevels(mesh);
    testing::internal::GetCapturedStdout();
    WorkerPool pool(1);
    const FastScene scene = prepareFastScene(mesh, levels, pool);
    ColumnCandidates column;
    EXPECT_FALSE(gatherColumn(scene, makeRay(EyePoint, primaryRayEnd(300, 0)), column));
    EXPECT_FALSE(column.usable);
}

// The column's sort gives the order of sorting the whole list by (near,
// polygon): ties broken by polygon, entries behind the start, all at one
// entry, a range too wide for buckets, a list in reverse.
TEST(ColumnSearch, SortByEntryGivesTheFullSortsOrder) {
    using fastroute::Candidate;
    std::mt19937 rng(5);
    const auto randomList = [&](std::size_t n, float lo, float hi, int levels) {
        std::vector<Candidate> list;
        std::uniform_real_distribution<float> near(lo, hi);
        std::uniform_int_distribution<int> level(0, levels);
        for (std::size_t k = 0; k < n; ++k) {
            // Few distinct entries make ties, as the two triangles of a cell have.
            const float e =
                levels > 0 ? lo + (hi - lo) * static_cast<float>(level(rng)) / levels : near(rng);
            list.push_back({e, e + 1, 0, 0, static_cast<std::uint32_t>(k)});
        }
        std::shuffle(list.begin(), list.end(), rng);
        return list;
    };
    std::vector<std::vector<Candidate>> cases = {
        {},
        randomList(1, 0, 1, 0),
        randomList(2, 0, 1, 0),
        randomList(800, -3, 250, 0),
        randomList(800, -3, 250, 40),
        randomList(500, 7, 7, 0),
        randomList(300, -3e38f, 3e38f, 0),
    };
    std::vector<Candidate> reversed = randomList(600, 0, 100, 0);
    std::sort(reversed.begin(), reversed.end(),
              [](const Candidate& a, const Candidate& b) { return a.near > b.near; });
    cases.push_back(reversed);
    std::vector<Candidate> sorted;
    std::vector<std::uint32_t> bucket;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<Candidate> expected = cases[i], got = cases[i];
        std::sort(expected.begin(), expected.end(), [](const Candidate& a, const Candidate& b) {
            return a.near < b.near || (a.near == b.near && a.polygon < b.polygon);
        });
        fastroute::sortByEntry(got, sorted, bucket);
        ASSERT_EQ(got.size(), expected.size()) << i;
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k].polygon, expected[k].polygon) << i << ", " << k;
    }
}

}  // namespace

namespace {

PolygonList settledMesh(const HeightMap& map) { return settled(meshOf(map)); }

// An apron from edge height 18 rising by 2 along the edge lies exactly along
// the light: shadow rays may rotate it, so its pixels are traced in order.
TEST(RotationPlan, ApronAlongTheLightIsTracedInOrder) {
    const PolygonList mesh = settledMesh(apronAlongTheLight());
    WorkerPool pool(2);
    const RotationPlan plan = planRotations(mesh, pool);
    const std::size_t apron = 49278 + 4 * 10;  // S1 of step z = 10
    EXPECT_EQ(plan.inOrder.at(apron), 1);
    EXPECT_EQ(std::count(plan.inOrder.begin(), plan.inOrder.end(), 1), 1);
}

// Level ground seen from above: no line of the picture lies along a polygon.
TEST(RotationPlan, LevelGroundNeverRotatesAgain) {
    WorkerPool pool(3);
    const RotationPlan plan =
        planRotations(settledMesh(HeightMap(MapWidth * MapHeight, 128)), pool);
    EXPECT_EQ(std::count(plan.inOrder.begin(), plan.inOrder.end(), 1), 0);
    EXPECT_TRUE(plan.events.empty());
}

}  // namespace
