// The box tree over the mesh: every polygon in it once, every lane box
// around its members, and a line test that reaches every polygon whose own
// box the exact slab test hits, alone or in a packet.
#include "spatial/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <vector>

#include "common/wide_kernels.h"
#include "terrain/terrain.h"
#include "tests/support/test_support.h"

namespace {

PolygonList randomMesh(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    HeightMap map(MapWidth * MapHeight);
    for (auto& b : map) b = static_cast<std::uint8_t>(byte(rng));
    CoutCapture quiet;
    return buildTerrainMesh(map);
}

// The line through a and b in the tree's form.
TreeRay treeRay(Vec3 a, Vec3 b) {
    const float s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
    float d[3], r[3];
    directionOf(s, e, 1.0f, d, r);
    return treeRayOf(s, d, r);
}

Cube ownBox(const Polygon& p) { return {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ, false}; }

bool laneHolds(const BoxNode& node, int lane, const float lo[3], const float hi[3]) {
    for (int k = 0; k < 3; ++k)
        if (!(node.lo[k][lane] <= lo[k] && node.hi[k][lane] >= hi[k])) return false;
    return true;
}

// Checks the structure below `at`; counts each polygon met.
void checkSubtree(const BoxTree& tree, const PolygonList& mesh, std::int32_t at,
                  std::vector<int>& seen) {
    const BoxNode& node = tree.nodes.at(static_cast<std::size_t>(at));
    const bool leafNode = node.child[0] < 0;
    for (int lane = 0; lane < 4; ++lane) {
        if (node.lo[0][lane] == INFINITY) continue;  // unused
        const std::int32_t child = node.child[lane];
        ASSERT_EQ(child < 0, leafNode) << "a node mixes polygons and nodes";
        if (child < 0) {
            const Polygon& p = mesh.at(static_cast<std::size_t>(~child));
            const float lo[3] = {p.minX - TreeMargin / 2, p.minY - TreeMargin / 2,
                                 p.minZ - TreeMargin / 2};
            const float hi[3] = {p.maxX + TreeMargin / 2, p.maxY + TreeMargin / 2,
                                 p.maxZ + TreeMargin / 2};
            EXPECT_TRUE(laneHolds(node, lane, lo, hi)) << "polygon " << ~child;
            ++seen.at(static_cast<std::size_t>(~child));
            continue;
        }
        const BoxNode& below = tree.nodes.at(static_cast<std::size_t>(child));
        for (int inner = 0; inner < 4; ++inner) {
            if (below.lo[0][inner] == INFINITY) continue;
            const float lo[3] = {below.lo[0][inner], below.lo[1][inner], below.lo[2][inner]};
            const float hi[3] = {below.hi[0][inner], below.hi[1][inner], below.hi[2][inner]};
            EXPECT_TRUE(laneHolds(node, lane, lo, hi)) << "node " << child;
        }
        checkSubtree(tree, mesh, child, seen);
    }
}

TEST(BoxTree, HoldsEveryPolygonOnceInsideEachLaneBox) {
    WorkerPool pool1(1), pool3(3);
    const PolygonList mesh = randomMesh(1);
    const std::vector<std::uint32_t> some = {7, 3, 49793, 100, 48514, 49278, 49786};
    struct Case {
        const char* name;
        BoxTree tree;
        std::vector<std::uint32_t> expected;
    };
    std::vector<std::uint32_t> all(mesh.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i);
    const PolygonList shorter(mesh.begin(), mesh.begin() + 1001);
    std::vector<std::uint32_t> first1001(all.begin(), all.begin() + 1001);
    Case cases[] = {{"terrain layout", buildBoxTree(mesh, pool3), all},
                    {"subset", buildBoxTree(mesh, some, pool3), some},
                    {"runs of four", buildBoxTree(shorter, pool3), first1001}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.tree.usable);
        const PolygonList& of = c.expected.size() == 1001 ? shorter : mesh;
        std::vector<int> seen(of.size(), 0);
        checkSubtree(c.tree, of, c.tree.root, seen);
        for (std::size_t p = 0; p < of.size(); ++p)
            EXPECT_EQ(seen[p], std::count(c.expected.begin(), c.expected.end(), p)) << p;
    }
    EXPECT_TRUE(buildBoxTree(PolygonList{}, pool1).nodes.empty());
}

// Lines of every kind the tracer sends and some it does not: from the eye,
// towards the light, nearly along an axis, steep, shallow.
std::vector<std::pair<Vec3, Vec3>> randomLines(std::mt19937& rng, int count) {
    std::uniform_real_distribution<float> x(-60, 250), y(-5, 60), z(-60, 190), unit(-1, 1);
    std::vector<std::pair<Vec3, Vec3>> lines;
    for (int i = 0; i < count; ++i) {
        const Vec3 a{x(rng), y(rng), z(rng)};
        const auto component = [&] {
            const float v = unit(rng);
            return std::fabs(v) < 1e-3f ? 0.5f : v;
        };
        Vec3 d{component(), component(), component()};
        switch (i % 4) {
            case 0:
                d = {-0.8674724f, 0.40482044f, 0.28915748f};
                break;
            case 1:
                d.x = d.x < 0 ? -1e-4f : 1e-4f;
                break;  // nearly in a plane x = const
            case 2:
                d.y = -std::fabs(d.y) * 40;
                break;
            default:
                break;
        }
        lines.push_back({a, {a.x + d.x, a.y + d.y, a.z + d.z}});
    }
    return lines;
}

// Lines that only touch a polygon's box, at its corner (minX, maxY, z), the
// second point: the exact test puts entry and exit both at t = 1 there, where
// a product with a rounded reciprocal can land on either side.
std::vector<std::pair<Vec3, Vec3>> touchingLines(const PolygonList& mesh, std::mt19937& rng,
                                                 int count) {
    std::uniform_int_distribution<std::size_t> pick(0, mesh.size() - 1);
    std::uniform_real_distribution<float> unit(0.05f, 1), back(1, 80);
    std::vector<std::pair<Vec3, Vec3>> lines;
    for (int i = 0; i < count; ++i) {
        const Polygon& p = mesh[pick(rng)];
        const Vec3 corner{p.minX, p.maxY, i % 2 ? p.minZ : p.maxZ};
        const float k = back(rng);
        const Vec3 d{unit(rng), unit(rng), (i % 2 ? -1 : 1) * unit(rng)};
        lines.push_back({{corner.x - k * d.x, corner.y - k * d.y, corner.z - k * d.z}, corner});
    }
    return lines;
}

template <bool Nearest = true>
std::set<std::uint32_t> offered(const BoxTree& tree, const TreeRay& ray) {
    std::set<std::uint32_t> out;
    visitBoxTree<false, Nearest>(
        tree, ray, -INFINITY, [] { return INFINITY; },
        [&](std::uint32_t p) {
            EXPECT_TRUE(out.insert(p).second) << "offered twice";
            return true;
        });
    return out;
}

TEST(BoxTree, ReachesEveryPolygonWhoseOwnBoxTheLineMeets) {
    WorkerPool pool2(2);
    const PolygonList mesh = randomMesh(2);
    const BoxTree tree = buildBoxTree(mesh, pool2);
    std::mt19937 rng(9);
    auto lines = randomLines(rng, 400);
    const auto touching = touchingLines(mesh, rng, 400);
    lines.insert(lines.end(), touching.begin(), touching.end());
    std::vector<std::set<std::uint32_t>> single;
    for (const auto& [a, b] : lines) {
        const TreeRay ray = treeRay(a, b);
        ASSERT_TRUE(ray.usable);
        single.push_back(offered(tree, ray));
        // In lane order instead of nearest first: the same polygons.
        ASSERT_EQ(offered<false>(tree, ray), single.back());
        for (std::uint32_t p = 0; p < mesh.size(); ++p) {
            if (lineHitsCube(ownBox(mesh[p]), a, b)) {
                ASSERT_TRUE(single.back().count(p)) << p;
            }
        }
    }
    // Packets of four lines give each line exactly its own polygons, also
    // with one line left out, with the four-wide and (where there) the wide
    // node test.
    BoxTree narrow = tree;
    narrow.wide = false;
    for (const BoxTree* of : {static_cast<const BoxTree*>(&narrow), &tree})
        for (std::size_t first = 0; first + 4 <= lines.size(); first += 4) {
            TreeRay rays[4];
            for (int i = 0; i < 4; ++i)
                rays[i] = treeRay(lines[first + i].first, lines[first + i].second);
            const TreeRay* const packet[4] = {&rays[0], &rays[1], &rays[2], &rays[3]};
            std::set<std::uint32_t> got[4];
            const int out = static_cast<int>(first / 4 % 5);
            visitBoxTreePacket<4>(
                *of, packet, -INFINITY, [&](int i) { return i == out ? -INFINITY : INFINITY; },
                [&](int i, std::uint32_t p) { got[i].insert(p); });
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(got[i], i == out ? std::set<std::uint32_t>{} : single[first + i])
                    << first + i << (of->wide ? " wide" : " four-wide");
            // The any-hit walk: the same polygons per line, and none after
            // the leaf says a line is done (here the next line's first).
            std::set<std::uint32_t> any[4];
            int calls[4] = {};
            const int done = (out + 1) % 4;
            visitBoxTreeAny(*of, packet, -INFINITY, 15 & ~(1 << out), [&](int i, std::uint32_t p) {
                any[i].insert(p);
                ++calls[i];
                return i == done;
            });
            for (int i = 0; i < 4; ++i) {
                if (i == done) {
                    EXPECT_EQ(calls[i], single[first + i].empty() ? 0 : 1) << first + i;
                    continue;
                }
                EXPECT_EQ(any[i], i == out ? std::set<std::uint32_t>{} : single[first + i])
                    << first + i << (of->wide ? " wide" : " four-wide");
                EXPECT_EQ(calls[i], static_cast<int>(any[i].size())) << "offered twice";
            }
        }
}

// The AVX2 packet test gives the four-wide test's bits, line by line, at
// every node, for lines of mixed signs, for packets whose lines share each
// of the eight sign patterns, and with limits that cut some lanes.
TEST(BoxTree, WideLanesGiveTheBitsOfTheFourWideTest) {
    if (!runsAvx2Kernels()) GTEST_SKIP() << "no AVX2 here";
    WorkerPool pool2(2);
    const PolygonList mesh = randomMesh(5);
    BoxTree tree = buildBoxTree(mesh, pool2);
    std::mt19937 rng(11);
    auto lines = randomLines(rng, 200);
    const auto touching = touchingLines(mesh, rng, 200);
    lines.insert(lines.end(), touching.begin(), touching.end());
    std::uniform_real_distribution<float> limit(-5, 300);
    for (std::size_t first = 0; first + 4 <= lines.size(); first += 4) {
        TreeRay rays[4];
        float nearLimit[4];
        // Every other packet turns its lines to one sign pattern.
        const int pattern = first / 4 % 2 ? static_cast<int>(first / 8 % 8) : -1;
        for (int i = 0; i < 4; ++i) {
            auto [a, b] = lines[first + i];
            if (pattern >= 0) {
                float* const from[3] = {&a.x, &a.y, &a.z};
                float* const to[3] = {&b.x, &b.y, &b.z};
                for (int k = 0; k < 3; ++k)
                    if ((*to[k] < *from[k]) != (pattern >> k & 1)) *to[k] = 2 * *from[k] - *to[k];
            }
            rays[i] = treeRay(a, b);
            nearLimit[i] = i == 3 ? INFINITY : limit(rng);
        }
        const float farLimit = first % 8 ? -INFINITY : limit(rng) - 100;
        const TreeRay* const packet[4] = {&rays[0], &rays[1], &rays[2], &rays[3]};
        WidePacket wide;
        makeWidePacket(packet, wide);
        if (pattern >= 0) {
            ASSERT_EQ(wide.signs, pattern) << "lines from " << first;
        }
        for (std::size_t n = first % 7; n < tree.nodes.size(); n += 7) {
            alignas(16) float got[4][4], want[4][4];
            int gotHits[4];
            float nearest[4], wantNearest[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
            wideLaneHits(tree.nodes[n], wide, nearLimit, farLimit, got, gotHits, nearest);
            for (int i = 0; i < 4; ++i) {
                const int hits = laneHits(tree.nodes[n], rays[i], nearLimit[i], farLimit, want[i]);
                ASSERT_EQ(gotHits[i], hits) << "line " << first + i << " node " << n;
                for (int lane = 0; lane < 4; ++lane) {
                    const float w = hits >> lane & 1 ? want[i][lane] : INFINITY;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i][lane]),
                              std::bit_cast<std::uint32_t>(w));
                    wantNearest[lane] = std::min(wantNearest[lane], w);
                }
            }
            for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(nearest[lane], wantNearest[lane]);
            // Without a near limit, as one mask of four bits per line.
            unsigned wantMet = 0;
            for (int i = 0; i < 4; ++i)
                wantMet |= static_cast<unsigned>(
                               laneHits(tree.nodes[n], rays[i], INFINITY, farLimit, want[i]))
                           << (4 * i);
            ASSERT_EQ(wideLanesMet(tree.nodes[n], wide, farLimit), wantMet)
                << "lines from " << first << " node " << n;
        }
    }
}

TEST(BoxTree, LinesAndBoxesBeyondTheBoundAreRefused) {
    WorkerPool pool1(1);
    EXPECT_FALSE(treeRay({0, 0, 0}, {1, 0, 1}).usable);        // zero component
    EXPECT_FALSE(treeRay({0, 0, 0}, {1, 1e-7f, 1}).usable);    // below 2^-20
    EXPECT_FALSE(treeRay({2000, 0, 0}, {2001, 1, 1}).usable);  // starts too far out
    EXPECT_TRUE(treeRay({128, 128, 192}, {16, -64, 80}).usable);
    PolygonList mesh = randomMesh(3);
    EXPECT_TRUE(buildBoxTree(mesh, pool1).usable);
    mesh[500].maxX = 5000;
    EXPECT_FALSE(buildBoxTree(mesh, pool1).usable);
    EXPECT_FALSE(buildBoxTree(mesh, {1, 500}, pool1).usable);
    EXPECT_TRUE(buildBoxTree(mesh, {1, 501}, pool1).usable);
}

}  // namespace
