// The all-cores tracing route against the literal one-thread walk on whole
// random scenes: pictures, depths and console lines must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <random>
#include <string>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/fast/fast_trace.h"
#include "trace/fast/route.h"
#include "trace/fast/scene.h"
#include "trace/fast/searches.h"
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

void printTenths(int tenths) { std::cout << progressLine(tenths) << std::endl; }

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
    const Render literal =
        render(mesh, levels, textures,
               [&](PolygonList& m, const CubeLevels& l, const TextureSet& t, ColorBuffer& c,
                   DepthBuffer& d) { traceRaysLiteral(m, l, t, c, d, Scene{}, printTenths); });
    WorkerPool pool(workers);
    const Render fast =
        render(mesh, levels, textures,
               [&](PolygonList& m, const CubeLevels& l, const TextureSet& t, ColorBuffer& c,
                   DepthBuffer& d) { fastroute::traceRaysFast(m, l, t, c, d, pool, printTenths); });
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
// hands over to the cube walk. (Lines that may meet a polygon that a shadow
// ray may rotate are left to the in-order pixels, and out of this test.)
TEST(Routes, AxisParallelLinesFindTheSameHits) {
    using namespace fastroute;
    std::mt19937 rng(5);
    HeightMap map = randomHeightMap(Relief::Noise, rng);
    blurHeightMap(map);
    testing::internal::CaptureStdout();
    PolygonList mesh = buildTerrainMesh(map);
    const CubeLevels levels = buildCubeLevels(mesh);
    testing::internal::GetCapturedStdout();
    WorkerPool pool(3);
    const FastScene scene = prepareSettledScene(mesh, levels, pool);
    PolygonList literalMesh = mesh;
    std::uniform_real_distribution<float> x(-60, 250), z(-60, 190);
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        const Vec3 top{x(rng), 60, z(rng)};
        const Vec3 bottom{top.x, -10, top.z};
        if (meetsRotating(scene, makeRay(top, bottom))) continue;
        const auto expected = findNearestHit(literalMesh, levels, top, bottom);
        const auto got = findNearestHitFast(scene, top, bottom);
        ASSERT_EQ(got.has_value(), expected.has_value());
        ++compared;
        if (!got) continue;
        EXPECT_EQ(got->polygon, expected->polygon);
        EXPECT_EQ(std::memcmp(&got->hitPoint, &expected->hitPoint, sizeof(Vec3)), 0);
        const Vec3 q = got->hitPoint;
        if (meetsRotating(scene, makeRay(shadowRayStart(q), shadowRayEnd(q)))) continue;
        EXPECT_EQ(testShadowFast(scene, q, got->polygon),
                  testShadow(literalMesh, levels, expected->hitPoint, expected->polygon));
    }
    EXPECT_GT(compared, 250);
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
// Test listings show a scene by its name, not by its bytes.
void PrintTo(const RareScene& scene, std::ostream* out) { *out << scene.name; }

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

}  // namespace
