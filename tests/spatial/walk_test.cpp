#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "terrain/terrain.h"
#include "tests/support/test_support.h"

namespace {

constexpr Cube box(float x0, float x1, float y0, float y1, float z0, float z1) {
    return Cube{x0, x1, y0, y1, z0, z1, false};
}

// ---- lineHitsCube -------------------------------------------------------

TEST(LineHitsCube, TestsTheWholeLineThroughBothPoints) {
    const Cube unit = box(0, 1, 0, 1, 0, 1);
    // The corner edge case shows the limit. From (0, 2) towards (2, 0) the x slab holds for t from
    // 0 to 0.5 and the y slab from 0.5 to 1, so entry equals exit and that counts as a hit. Raised
    // by 0.001, the line enters y at t = 0.5005, after it has left x.
    const struct {
        const char* name;
        Vec3 a, b;
        bool hit;
    } cases[] = {
        {"crosses", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.2f}, true},
        {"box behind the first point", {2, 0.5f, 0.5f}, {3, 0.5f, 0.6f}, true},
        {"box beyond the second point", {-3, 0.5f, 0.5f}, {-2, 0.5f, 0.5f}, true},
        {"passes above", {-1, 2.5f, 0.5f}, {2, 2.5f, 0.5f}, false},
        {"misses in z only", {-1, 0.5f, 5}, {2, 0.5f, 5}, false},
        {"misses diagonally", {-1, 0, 0.5f}, {0, -1, 0.5f}, false},
        {"touches a corner edge", {0, 2, 0.5f}, {2, 0, 0.5f}, true},
        {"just past that edge", {0, 2.001f, 0.5f}, {2, 0.001f, 0.5f}, false},
        {"dx = 0 inside the x slab", {0.5f, -1, -1}, {0.5f, 2, 2}, true},
        {"dx = 0 below the x slab", {-0.5f, -1, -1}, {-0.5f, 2, 2}, false},
        {"dx = 0 above the x slab", {1.5f, -1, -1}, {1.5f, 2, 2}, false},
        {"dx = 0 inside, misses in y", {0.5f, 3, -1}, {0.5f, 6, 2}, false},
        // On a slab plane with d = 0 one t is 0 / 0. minOf and maxOf hand on
        // their second operand, so the plane x = minX misses and x = maxX hits.
        {"dx = 0 on the plane x = minX", {0, -1, -1}, {0, 2, 2}, false},
        {"dx = 0 on the plane x = maxX", {1, -1, -1}, {1, 2, 2}, true},
        // The miss in x and y stands although z alone, 0 / 0 on z = maxZ,
        // would let it through.
        {"passes above, in the plane z = maxZ", {-1, 2.5f, 1}, {2, 2.5f, 1}, false},
        {"both points equal", {7, 7, 7}, {7, 7, 7}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(lineHitsCube(unit, c.a, c.b), c.hit) << c.name;
}

// The first call shows that the bounds alone give a miss, so the hit after it can only come from
// alwaysHit.
TEST(LineHitsCube, CatchAllCubeIsHitByEveryLine) {
    Cube cube = box(100, 101, 100, 101, 100, 101);
    EXPECT_FALSE(lineHitsCube(cube, {0, 0, 0}, {1, 0, 0}));
    cube.alwaysHit = true;
    EXPECT_TRUE(lineHitsCube(cube, {0, 0, 0}, {1, 0, 0}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN bounds and two equal points leave nothing to compute with: the flag has to decide
    // whatever the bounds hold.
    cube = Cube{nan, nan, nan, nan, nan, nan, true};
    EXPECT_TRUE(lineHitsCube(cube, {0, 0, 0}, {0, 0, 0}));
}

// ---- walkCandidates on hand-made levels ---------------------------------

// The line from the origin through (1, 1, 1) meets Hit and misses Miss.
constexpr Vec3 LineA{0, 0, 0};
constexpr Vec3 LineB{1, 1, 1};
// On the line x = y = z the parameter t equals each coordinate. This box asks for t in 0 to 1 for
// x and in 5 to 6 for y, which never overlap.
constexpr Cube Miss = box(0, 1, 5, 6, 0, 1);

// Levels over n polygons whose cubes all meet the line.
CubeLevels hitLevels(std::size_t n) {
    // Each polygon has the same box around the origin, so every regular cube equals it too and the
    // line passes through. A test can then replace a single cube and know that any miss comes from
    // there.
    PolygonList polygons(n);
    for (Polygon& p : polygons) {
        p.minX = p.minY = p.minZ = -1;
        p.maxX = p.maxY = p.maxZ = 1;
    }
    CoutCapture capture;
    return buildCubeLevels(polygons);
}

std::string visitEvent(std::uint32_t p) {
    std::string e = "V";
    e += std::to_string(p);
    return e;
}

// Levels are counted from 1 here, as the walk reports them, while CubeLevels is indexed from 0.
std::string testEvent(bool hit, int level, std::uint32_t cube) {
    std::string e = hit ? "T" : "M";
    e += std::to_string(level);
    e += ':';
    e += std::to_string(cube);
    return e;
}

// Every cube test as "T<level>:<cube>" (hit) or "M<level>:<cube>" (miss),
// every offered polygon as "V<p>", in the order they happen.
std::vector<std::string> walkLog(const CubeLevels& levels, std::uint32_t n,
                                 std::uint32_t stopAfter = 0xFFFFFFFFu) {
    std::vector<std::string> log;
    walkCandidates(
        levels, n, LineA, LineB,
        [&](std::uint32_t p) {
            log.push_back(visitEvent(p));
            // The polygon is logged before the answer is given, so the one that stops the walk is
            // still the last entry. The default limit lies above every index used here and never
            // stops it.
            return p < stopAfter;
        },
        [&](int level, std::uint32_t cube, bool hit) {
            log.push_back(testEvent(hit, level, cube));
        });
    return log;
}

std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const auto& e : log) out += (out.empty() ? "" : " ") + e;
    return out;
}

std::vector<std::string> visitsOnly(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& e : log)
        if (e[0] == 'V') out.push_back(e);
    return out;
}

// A level is tested again only where p is a multiple of its step. At p = 4 that holds for level 1
// alone; at p = 16 it holds for levels 2 and 1, hence T2:1 before T1:4, with no new test at level
// 3.
TEST(WalkCandidates, TestsCoarsestFirstAndEachLevelOnlyAtTheStartOfItsRun) {
    const CubeLevels levels = hitLevels(2048);
    // Stopping at 16 also shows that the visitor ends the walk at once.
    EXPECT_EQ(joined(walkLog(levels, 2048, 16)),
              "T5:0 T4:0 T3:0 T2:0 T1:0 V0 V1 V2 V3 "
              "T1:1 V4 V5 V6 V7 "
              "T1:2 V8 V9 V10 V11 "
              "T1:3 V12 V13 V14 V15 "
              "T2:1 T1:4 V16");
}

TEST(WalkCandidates, TestsEveryReachedCubeOnceAndOffersAllWhenAllAreHit) {
    const CubeLevels levels = hitLevels(2048);
    const std::vector<std::string> log = walkLog(levels, 2048);
    // Holds each test event once. The expected total is 2048 / 4 = 512 at level 1, then a quarter
    // of that at each coarser level, down to 2 at level 5.
    std::set<std::string> tests;
    std::size_t visits = 0;
    for (const auto& e : log) {
        if (e[0] == 'V') {
            EXPECT_EQ(e, visitEvent(static_cast<std::uint32_t>(visits)));
            ++visits;
        } else {
            EXPECT_TRUE(tests.insert(e).second) << e << " tested twice";
        }
    }
    EXPECT_EQ(visits, 2048u);
    // 2048 is a multiple of every step, so no catch-all is ever reached.
    EXPECT_EQ(tests.size(), 512u + 128u + 32u + 8u + 2u);
}

// After a miss the walk goes on at the first polygon behind the run. Level 3 cube 1 covers 64 to
// 127, so V63 is followed by M3:1 and then by the tests due at 128. Level 4 is not among them, as
// 128 is no multiple of 256.
TEST(WalkCandidates, SkipsTheWholeRunOfAMissedCube) {
    const struct {
        int level;
        std::uint32_t cube;
        const char* around;  // the log around the miss
    } cases[] = {
        {5, 0, "M5:0 T5:1 T4:4 T3:16 T2:64 T1:256 V1024"},
        {3, 1, "V63 M3:1 T3:2 T2:8 T1:32 V128"},
        {1, 1, "V3 M1:1 T1:2 V8"},
        {2, 127, "V2031 M2:127"},  // the last run: the walk ends there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "miss level " << c.level << " cube " << c.cube);
        CubeLevels levels = hitLevels(2048);
        // The cubes below the replaced one would still be hit, so a walk that went down into them
        // would show up as extra events.
        levels[c.level - 1][c.cube] = Miss;
        const std::uint32_t step = 4u << (2 * (c.level - 1));
        const std::uint32_t runStart = c.cube * step, runEnd = runStart + step;

        const std::vector<std::string> log = walkLog(levels, 2048);
        std::vector<std::string> expectedVisits;
        for (std::uint32_t p = 0; p < 2048; ++p)
            if (p < runStart || p >= runEnd) expectedVisits.push_back(visitEvent(p));
        EXPECT_EQ(visitsOnly(log), expectedVisits);
        const std::string text = joined(log);
        EXPECT_NE(text.find(c.around), std::string::npos) << text.substr(0, 400);
        // Nothing may follow the miss when its run reaches the end: level 2 cube 127 covers 2032
        // to 2047.
        if (runEnd == 2048) {
            EXPECT_EQ(log.back(), testEvent(false, c.level, c.cube));
        }
    }
}

// With three polygons every level is just its catch-all, and all of them are passed before V0.
// With none, not even those are tested.
TEST(WalkCandidates, OffersEveryPolygonBelowFourAndNothingForNone) {
    CubeLevels levels = hitLevels(3);
    EXPECT_EQ(joined(walkLog(levels, 3)), "T5:0 T4:0 T3:0 T2:0 T1:0 V0 V1 V2");
    EXPECT_TRUE(walkLog(hitLevels(0), 0).empty());
}

TEST(WalkCandidates, TestsASixthLevelFirstAndSkipsItsRunsOf4096) {
    const std::uint32_t n = 63 * 1024;  // six levels, 16 cubes on the sixth
    CubeLevels levels = hitLevels(n);
    ASSERT_EQ(levels.size(), 6u);
    EXPECT_EQ(joined(walkLog(levels, n, 0)), "T6:0 T5:0 T4:0 T3:0 T2:0 T1:0 V0");
    levels[5][0] = Miss;
    const std::vector<std::string> log = walkLog(levels, n, 4096);
    EXPECT_EQ(joined(log), "M6:0 T6:1 T5:4 T4:16 T3:64 T2:256 T1:1024 V4096");
}

// With more levels than the list needs, a step of 4^16 = 2^32: a miss there
// ends the walk instead of wrapping round to polygon 0.
TEST(WalkCandidates, StepsBeyondThirtyTwoBitsEndTheWalk) {
    CubeLevels levels = hitLevels(5);
    levels.resize(16, std::vector<Cube>{Cube{.alwaysHit = true}});
    EXPECT_EQ(visitsOnly(walkLog(levels, 5)),
              (std::vector<std::string>{"V0", "V1", "V2", "V3", "V4"}));
    levels[15][0] = Miss;
    EXPECT_EQ(joined(walkLog(levels, 5)), "M16:0");
}

// ---- walkCandidates over a real mesh, against a brute-force filter --------

struct Line {
    Vec3 a, b;
};

struct Scene {
    PolygonList mesh;
    CubeLevels levels;
};

// A blurred random terrain, built once for all tests below.
const Scene& scene() {
    // A function-local static is initialised on the first call only, so later tests share the
    // mesh. The levels are built from the finished mesh and must stay in step with it.
    static const Scene built = [] {
        std::mt19937 rng(2024);
        HeightMap map(std::size_t{MapWidth} * MapHeight);
        for (auto& byte : map) byte = static_cast<std::uint8_t>(rng() & 0xFFu);
        CoutCapture capture;
        blurHeightMap(map);
        Scene s;
        s.mesh = buildTerrainMesh(map);
        s.levels = buildCubeLevels(s.mesh);
        return s;
    }();
    return built;
}

// A blurred random fine terrain of 256 x 160 samples: 82754 polygons, whose
// fifth level would hold 81 cubes, so there is a sixth.
Scene fineScene() {
    std::mt19937 rng(77);
    FineHeightMap map{256, 160, std::vector<std::uint16_t>(256 * 160)};
    for (auto& value : map.values) value = static_cast<std::uint16_t>(rng() & 0xFFFFu);
    WorkerPool pool(4);
    blurFineHeightMap(map, pool);
    Scene s;
    s.mesh = buildFineMesh(map, pool);
    s.levels = buildCubeLevels(s.mesh);
    return s;
}

std::vector<Line> randomLines(const CubeLevels& levels, unsigned seed) {
    std::mt19937 rng(seed);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng() % 1000000u) / 1000000.0f;
    };
    const auto scenePoint = [&] {
        return Vec3{uniform(-60, 250), uniform(-2, 40), uniform(-60, 190)};
    };
    std::vector<Line> lines;
    for (int i = 0; i < 250; ++i) {
        // Eye rays onto the terrain.
        lines.push_back({EyePoint, scenePoint()});
        // Shadow rays from the terrain towards the sun.
        const Vec3 a = scenePoint();
        lines.push_back(
            {a, {a.x + LightDirection.x, a.y + LightDirection.y, a.z + LightDirection.z}});
        // Anything.
        lines.push_back({{uniform(-400, 600), uniform(-400, 600), uniform(-400, 600)},
                         {uniform(-400, 600), uniform(-400, 600), uniform(-400, 600)}});
        // Parallel to an axis, lying on a bound plane of some cube: 0 / 0 and
        // infinite t values.
        const std::vector<Cube>& level = levels[static_cast<std::size_t>(i) % levels.size()];
        const Cube& cube = level[rng() % (level.size() - 1)];
        Vec3 p = scenePoint();
        Vec3 q = p;
        switch (i % 3) {
            case 0:
                p.x = q.x = (i % 2) ? cube.minX : cube.maxX;
                q.z += uniform(-5, 5);
                q.y += 1;
                break;
            case 1:
                p.y = q.y = (i % 2) ? cube.minY : cube.maxY;
                q.x += uniform(-5, 5);
                q.z += 1;
                break;
            default:
                p.z = q.z = (i % 2) ? cube.minZ : cube.maxZ;
                q.y += uniform(-5, 5);
                q.x += 1;
                break;
        }
        lines.push_back({p, q});
    }
    lines.push_back({{1000, 1000, 1000}, {1001, 1000, 1000}});  // far from everything
    lines.push_back({{5, 5, 5}, {5, 5, 5}});                    // no direction at all
    return lines;
}

// For each line: the walk offers exactly the polygons whose enclosing cubes
// on all levels the line meets (each cube tested alone), tests no cube twice
// and none below a missed one; gives what it offered.
std::vector<std::vector<std::uint32_t>> expectWalksOfBruteForce(const Scene& s, unsigned seed) {
    const CubeLevels& levels = s.levels;
    const std::size_t count = levels.size();
    const auto n = static_cast<std::uint32_t>(s.mesh.size());
    std::vector<std::vector<std::uint32_t>> walks;
    for (const Line& line : randomLines(levels, seed)) {
        SCOPED_TRACE(testing::Message()
                     << "line (" << line.a.x << ", " << line.a.y << ", " << line.a.z << ") to ("
                     << line.b.x << ", " << line.b.y << ", " << line.b.z << ")");
        std::vector<std::vector<char>> hit(count);
        for (std::size_t k = 0; k < count; ++k)
            for (const Cube& cube : levels[k]) hit[k].push_back(lineHitsCube(cube, line.a, line.b));

        std::vector<std::uint32_t> expected;
        for (std::uint32_t p = 0; p < n; ++p) {
            bool all = true;
            for (std::size_t k = 0; k < count; ++k) all = all && hit[k][p >> (2 * k + 2)];
            if (all) expected.push_back(p);
        }

        std::vector<std::uint32_t> offered;
        std::vector<std::vector<char>> tested(count);
        for (std::size_t k = 0; k < count; ++k) tested[k].assign(levels[k].size(), 0);
        bool twice = false, orphan = false;
        walkCandidates(
            levels, n, line.a, line.b,
            [&](std::uint32_t p) {
                offered.push_back(p);
                return true;
            },
            [&](int level, std::uint32_t cube, bool) {
                const auto k = static_cast<std::size_t>(level - 1);
                twice = twice || tested[k][cube];
                tested[k][cube] = 1;
                // Only below a hit cube of the next coarser level.
                if (k + 1 < count)
                    orphan = orphan || !tested[k + 1][cube / 4] || !hit[k + 1][cube / 4];
            });
        EXPECT_EQ(offered, expected);
        EXPECT_FALSE(twice);
        EXPECT_FALSE(orphan);
        walks.push_back(std::move(offered));
    }
    return walks;
}

TEST(WalkOverMesh, OffersExactlyThePolygonsWhoseFiveCubesTheLineMeets) {
    ASSERT_EQ(scene().mesh.size(), 49794u);
    ASSERT_EQ(scene().levels.size(), 5u);
    for (const auto& offered : expectWalksOfBruteForce(scene(), 99)) {
        // The corner triangles K7 and K8 lie under every catch-all.
        ASSERT_GE(offered.size(), 2u);
        ASSERT_EQ(offered[offered.size() - 2], 49792u);
        ASSERT_EQ(offered.back(), 49793u);
    }
}

TEST(WalkOverMesh, OffersExactlyThePolygonsWhoseSixCubesTheLineMeets) {
    const Scene fine = fineScene();
    ASSERT_EQ(fine.mesh.size(), 82754u);
    ASSERT_EQ(fine.levels.size(), 6u);
    const auto walks = expectWalksOfBruteForce(fine, 5);
    std::size_t offered = 0;
    for (const auto& walk : walks) {
        offered += walk.size();
        // K7 and K8, the last two, lie under the catch-all of every level.
        ASSERT_GE(walk.size(), 2u);
        ASSERT_EQ(walk[walk.size() - 2], 82752u);
        ASSERT_EQ(walk.back(), 82753u);
    }
    // Lines meet some of the mesh and miss some.
    EXPECT_GT(offered, 2 * walks.size());
    EXPECT_LT(offered, 82754 * walks.size() / 2);
}

// 49794 leaves a remainder of 2 when divided by 4, so the last two polygons lie under the
// catch-all at every level, and no line can miss them.
TEST(WalkOverMesh, LineFarFromTheSceneGetsOnlyTheCatchAllPolygons) {
    std::vector<std::uint32_t> offered;
    walkCandidates(scene().levels, 49794, {1000, 1000, 1000}, {1001, 1000, 1000},
                   [&](std::uint32_t p) {
                       offered.push_back(p);
                       return true;
                   });
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{49792, 49793}));
}

TEST(WalkOverMesh, VisitorEndsTheWalk) {
    const CubeLevels& levels = scene().levels;
    std::vector<std::uint32_t> all, firstThree;
    const Vec3 a = EyePoint, b{100, 10, 60};
    walkCandidates(levels, 49794, a, b, [&](std::uint32_t p) {
        all.push_back(p);
        return true;
    });
    walkCandidates(levels, 49794, a, b, [&](std::uint32_t p) {
        firstThree.push_back(p);
        return firstThree.size() < 3;
    });
    // More than three candidates are needed, both for the early stop to cut something off and for
    // begin() + 3 to be valid.
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(firstThree, std::vector<std::uint32_t>(all.begin(), all.begin() + 3));
}

}  // namespace
