// The all-cores route for any scene against the literal walk: pictures and
// depths bit for bit at other picture sizes and aspect ratios, from free
// views and under other suns, on every kind of relief and thread count.
#include "trace/fast/any_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/camera.h"
#include "trace/trace.h"

namespace {

TextureSet randomTextures(std::mt19937& rng, int width, int height, bool clamp) {
    std::uniform_int_distribution<int> byte(0, 255);
    const auto fill = [&](std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(byte(rng));
        return v;
    };
    const auto texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    TextureSet set{fill(3 * texels), fill(3 * texels), fill(3 * texels), fill(3 * texels),
                   fill(texels),     fill(texels),     fill(texels)};
    set.width = width;
    set.height = height;
    set.clamp = clamp;
    return set;
}

struct Render {
    ColorBuffer color;
    DepthBuffer depth;
    std::vector<int> tenths;
    fastroute::ReplayCount replayed{};
};

Render renderLiteral(PolygonList mesh, const CubeLevels& levels, const TextureSet& textures,
                     const Scene& scene) {
    const auto pixels = static_cast<std::size_t>(pixelCount(scene));
    Render out{ColorBuffer(3 * pixels), DepthBuffer(pixels), {}};
    traceRaysLiteral(mesh, levels, textures, out.color, out.depth, scene,
                     [&](int t) { out.tenths.push_back(t); });
    return out;
}

Render renderFast(const FineHeightMap& map, const TextureSet& textures, const Scene& scene,
                  int workers) {
    const auto pixels = static_cast<std::size_t>(pixelCount(scene));
    Render out{ColorBuffer(3 * pixels), DepthBuffer(pixels), {}};
    WorkerPool pool(workers);
    out.replayed = fastroute::traceRaysAnyScene(
        map, textures, out.color, out.depth, scene, [&](int t) { out.tenths.push_back(t); }, pool);
    return out;
}

void expectSameBits(const Render& fast, const Render& literal) {
    ASSERT_EQ(fast.color.size(), literal.color.size());
    EXPECT_EQ(std::memcmp(fast.color.data(), literal.color.data(), fast.color.size() * 4), 0);
    EXPECT_EQ(std::memcmp(fast.depth.data(), literal.depth.data(), fast.depth.size() * 4), 0);
    EXPECT_EQ(fast.tenths, literal.tenths);
    EXPECT_EQ(literal.tenths, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The literal walk over the classic map's mesh against the route from the map.
void expectSameAsLiteral(const HeightMap& map, const TextureSet& textures, const Scene& scene,
                         int workers, bool replays = false) {
    const PolygonList mesh = meshOf(map);
    const CubeLevels levels = buildCubeLevels(mesh);
    const Render fast = renderFast(fineMapOfClassic(map), textures, scene, workers);
    expectSameBits(fast, renderLiteral(mesh, levels, textures, scene));
    if (replays) {
        EXPECT_GT(fast.replayed.pixels, 0u);
    }
}

struct ViewCase {
    const char* name;
    int width, height;
    bool pinhole;
    Vec3 eye, lookAt;
    float fov;
    Vec3 sun;
};

Vec3 unit(Vec3 v) { return normalized(v); }

// Small pictures, so that the literal walk stays quick; each kind of view the
// camera has, and suns that light, graze and miss the ground.
const ViewCase Views[] = {
    {"ClassicPlaneSmall", 120, 80, false, {}, {}, 0, LightDirection},
    {"ClassicPlaneWide", 150, 50, false, {}, {}, 0, LightDirection},
    {"ClassicPlaneTall", 41, 97, false, {}, {}, 0, LightDirection},
    {"ClassicPlaneLowSun", 90, 60, false, {}, {}, 0, unit({1, 0.05f, -0.3f})},
    {"UpAtARidge", 96, 64, true, {96, 2, 140}, {96, 30, 60}, 60, LightDirection},
    {"LowTowardsTheSun",
     96,
     64,
     true,
     {20, 12, 120},
     {-60, 16, 150},
     72,
     unit({-0.9f, 0.1f, 0.3f})},
    {"StraightDown", 64, 64, true, {96, 120, 64}, {96, 0, 64}, 80, LightDirection},
    {"FromOutsideTheMap", 100, 60, true, {-120, 60, 240}, {96, 0, 60}, 50, LightDirection},
    {"FromTheFarSide", 90, 60, true, {96, 50, -90}, {96, 0, 100}, 70, unit({0.2f, 0.8f, -0.5f})},
    {"NarrowField", 80, 60, true, {128, 128, 192}, {60, 10, 30}, 4, LightDirection},
    // A level eye and an odd height: the middle row's rays are parallel to
    // every flat polygon they pass over.
    {"LevelOverFlatGround", 81, 41, true, {96, 10, 150}, {96, 10, 40}, 90, LightDirection},
    {"SunBelowTheHorizon", 60, 40, false, {}, {}, 0, unit({0.3f, -0.2f, 0.1f})},
    // Shadow lines with components of zero: straight up, and level with the
    // ground from due east.
    {"SunStraightUp", 60, 40, false, {}, {}, 0, {0, 1, 0}},
    {"SunOnTheHorizon", 60, 40, false, {}, {}, 0, {1, 0, 0}},
};

Scene sceneOf(const ViewCase& v) {
    Scene scene;
    scene.width = v.width;
    scene.height = v.height;
    scene.pinhole = v.pinhole;
    if (v.pinhole) {
        scene.eye = v.eye;
        scene.lookAt = v.lookAt;
        scene.fov = v.fov;
    }
    scene.sun = v.sun;
    return scene;
}

class AnyScene : public testing::TestWithParam<ViewCase> {};

TEST_P(AnyScene, AllCoresGivesTheLiteralBits) {
    const ViewCase& view = GetParam();
    const Scene scene = sceneOf(view);
    // Three reliefs per view, the flat one among them.
    for (int seed : {1, 2, 4}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(static_cast<std::uint32_t>(seed) * 104729u + 7u);
        const HeightMap map = routeSceneMap(seed, rng);
        const TextureSet textures =
            seed == 2 ? randomTextures(rng, 64, 48, true) : randomTextures(rng, 256, 256, false);
        expectSameAsLiteral(map, textures, scene, 1 + seed);
    }
}

INSTANTIATE_TEST_SUITE_P(Views, AnyScene, testing::ValuesIn(Views),
                         [](const auto& info) { return std::string(info.param.name); });

// Scenes whose lines change polygons' vertex orders: an apron along the sun
// and the scene generator's relief, at sizes whose rays graze them.
struct Replayed {
    const char* name;
    HeightMap (*map)();
    int width, height;
};
const Replayed ReplayedScenes[] = {
    {"ApronAlongTheLight", apronAlongTheLight, 300, 200},
    {"GeneratedSeed4", [] { return generatedHeightMap(4); }, 240, 160},
    {"GeneratedSeed3", [] { return generatedHeightMap(3); }, 200, 300},
};

class Replays : public testing::TestWithParam<Replayed> {};

TEST_P(Replays, GiveTheLiteralBits) {
    std::mt19937 rng(3);
    const TextureSet textures = randomTextures(rng, 256, 256, false);
    Scene scene;
    scene.width = GetParam().width;
    scene.height = GetParam().height;
    expectSameAsLiteral(GetParam().map(), textures, scene, 4, true);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Replays, testing::ValuesIn(ReplayedScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// Fine maps of several sizes and shapes, smooth and rough, under views of
// their own.
struct FineCase {
    const char* name;
    int mapWidth, mapHeight;
    ViewCase view;
};
const FineCase FineCases[] = {
    {"TwoByTwo", 2, 2, {"", 64, 48, false, {}, {}, 0, LightDirection}},
    {"Small", 50, 40, {"", 96, 64, true, {96, 40, 170}, {96, 5, 60}, 70, LightDirection}},
    {"Wide", 300, 200, {"", 120, 80, false, {}, {}, 0, LightDirection}},
    {"Tall", 97, 301, {"", 80, 100, true, {-20, 30, 64}, {120, 5, 64}, 60, LightDirection}},
    {"Level", 192, 128, {"", 81, 41, true, {96, 16, 150}, {96, 16, 40}, 90, LightDirection}},
};

FineHeightMap fineMap(int width, int height, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(0, 65535);
    FineHeightMap map{width, height,
                      std::vector<std::uint16_t>(static_cast<std::size_t>(width) *
                                                 static_cast<std::size_t>(height))};
    const int level = value(rng);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Smooth hills with flat plateaus (clamped) and a little noise.
            const int hill = (c * 977 + r * 1523 + level) % 65536;
            const int v = std::min(40000, hill) + (value(rng) & 255);
            map.values[static_cast<std::size_t>(width) * r + c] = static_cast<std::uint16_t>(v);
        }
    return map;
}

class FineScenes : public testing::TestWithParam<FineCase> {};

TEST_P(FineScenes, AllCoresGivesTheLiteralBits) {
    const FineCase& f = GetParam();
    std::mt19937 rng(static_cast<std::uint32_t>(f.mapWidth * 31 + f.mapHeight));
    FineHeightMap map = fineMap(f.mapWidth, f.mapHeight, rng);
    WorkerPool pool(3);
    blurFineHeightMap(map, pool);
    const PolygonList mesh = buildFineMesh(map, pool);
    const CubeLevels levels = buildCubeLevels(mesh);
    const TextureSet textures = randomTextures(rng, 40, 24, true);
    Scene scene = sceneOf(f.view);
    scene.fine = true;
    scene.mapWidth = f.mapWidth;
    scene.mapHeight = f.mapHeight;
    expectSameBits(renderFast(map, textures, scene, 5),
                   renderLiteral(mesh, levels, textures, scene));
}

INSTANTIATE_TEST_SUITE_P(Maps, FineScenes, testing::ValuesIn(FineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At the classic size and view the route gives the classic bits too.
TEST(AnySceneClassic, MatchesTheLiteralWalk) {
    std::mt19937 rng(99);
    const HeightMap map = routeSceneMap(3, rng);
    const TextureSet textures = randomTextures(rng, 256, 256, false);
    expectSameAsLiteral(map, textures, Scene{}, workerCount());
}

}  // namespace
