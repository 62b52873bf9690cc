// A column's gathered polygons against the tree and against the literal box
// test: the same hits, the same boxes met, and the sort by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "spatial/spatial.h"
#include "tests/trace/fast/route_scenes.h"
#include "trace/fast/columns.h"
#include "trace/fast/route.h"
#include "trace/fast/scene.h"
#include "trace/fast/searches.h"
#include "trace/trace.h"

namespace {

// A mesh, its cube levels and the scene prepared over both (which points at
// them), on a pool of `workers`.
struct Prepared {
    PolygonList mesh;
    CubeLevels levels;
    fastroute::FastScene scene;
    Prepared(PolygonList polygons, int workers) : mesh(std::move(polygons)) {
        testing::internal::CaptureStdout();
        levels = buildCubeLevels(mesh);
        testing::internal::GetCapturedStdout();
        WorkerPool pool(workers);
        scene = fastroute::prepareSettledScene(mesh, levels, pool);
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

// Each row's search among its column's gathered polygons against the same
// search through the tree, ray by ray: the same hit to the bit, and every
// row that the tree's (wider) test sends in order for a polygon that may
// rotate again sent there too when its own box test meets one.
void expectColumnsMatchTheTree(PolygonList mesh) {
    using namespace fastroute;
    const Prepared prepared(std::move(mesh), 2);
    const FastScene& scene = prepared.scene;
    ColumnCandidates column;
    int rowsInOrder = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        ASSERT_TRUE(gatherColumn(scene, makeRay(EyePoint, primaryRayEnd(c, 0)), column)) << c;
        for (int r = 0; r < ImageHeight; ++r) {
            const Ray ray = makeRay(EyePoint, primaryRayEnd(c, r));
            const std::uint32_t pixel = pixelInOrder(c, r);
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
    const Prepared prepared(withFarPolygon(meshOf(apronAlongTheLight())), 1);
    ColumnCandidates column;
    EXPECT_FALSE(gatherColumn(prepared.scene, makeRay(EyePoint, primaryRayEnd(300, 0)), column));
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

// A box about the line's point at parameter t (computed as the line's points
// are, in float): around it, flat through it (no height, as level ground's),
// or with a corner on it, where the line touches the box and entry and exit
// may fall on the same float.
enum class Placing { Around, Flat, Corner };
Cube boxAt(const fastroute::Ray& line, float t, Placing placing, std::mt19937& rng) {
    std::uniform_real_distribution<float> extent(0.0f, 4.0f);
    std::bernoulli_distribution low(0.5);
    const float at[3] = {line.start.x + t * line.dir.x, line.start.y + t * line.dir.y,
                         line.start.z + t * line.dir.z};
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        if (placing == Placing::Corner) {
            const float other = at[k] + (low(rng) ? extent(rng) : -extent(rng));
            lo[k] = std::min(at[k], other);
            hi[k] = std::max(at[k], other);
        } else {
            lo[k] = at[k] - extent(rng);
            hi[k] = at[k] + extent(rng);
        }
    }
    if (placing == Placing::Flat) lo[1] = hi[1] = at[1] + (extent(rng) - 2) / 8;
    return {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], false};
}

// The column's rule for a box (its ground slabs from the column's line, then
// meetsBox for a row's height) against the literal slab test on every row's
// line, for boxes about a point of one of the column's lines.
TEST(ColumnSearch, BoxRuleIsTheLiteralTestOnColumnLines) {
    using namespace fastroute;
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> columnOf(0, ImageWidth - 1), rowOf(0, ImageHeight - 1);
    std::uniform_real_distribution<float> along(0.2f, 2.5f);
    const Placing placings[] = {Placing::Around, Placing::Flat, Placing::Corner};
    int met = 0, missed = 0, ties = 0;
    for (int b = 0; b < 1500; ++b) {
        const int c = columnOf(rng);
        const Ray column = makeRay(EyePoint, primaryRayEnd(c, 0));
        const Ray line = makeRay(EyePoint, primaryRayEnd(c, rowOf(rng)));
        const Cube box = boxAt(line, along(rng), placings[b % 3], rng);
        const GroundSlabs g = groundSlabs(box, column);
        const float lo = box.minY - EyePoint.y, hi = box.maxY - EyePoint.y;
        for (int r = 0; r < ImageHeight; ++r) {
            const Vec3 end = primaryRayEnd(c, r);
            const float dy = makeLine(EyePoint, end).dir.y;
            const bool literal = lineHitsCube(box, EyePoint, end);
            const bool byColumn = !(g.near > g.far) && meetsBox(g.near, g.far, lo, hi, dy) != 0;
            ASSERT_EQ(byColumn, literal) << "box " << b << ", column " << c << ", row " << r;
            (literal ? met : missed)++;
            ties += hi / dy == g.far || g.near == lo / dy || g.near == g.far;
        }
    }
    EXPECT_GT(met, 10000);
    EXPECT_GT(missed, 10000);
    EXPECT_GT(ties, 100);
    testing::Test::RecordProperty("met", met);
    testing::Test::RecordProperty("touching_rows", ties);
}

}  // namespace
