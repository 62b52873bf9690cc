// Building the box tree bottom up: leaves of up to four polygons, then
// groups of 2 x 2 (grid) or 4 (strips, runs) nodes until one is left. Boxes
// are exact unions; only the lanes stored for the line test are widened.
#include "spatial/box_tree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "common/parallel.h"
#include "common/wide_kernels.h"

namespace {

struct Box {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(const Box& b) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], b.lo[k]);
            hi[k] = std::max(hi[k], b.hi[k]);
        }
    }
};

// A child code (node or ~polygon) with its exact box.
struct Item {
    std::int32_t code;
    Box box;
};

Item polygonItem(const PolygonList& mesh, std::uint32_t p) {
    const Polygon& q = mesh[p];
    return {~static_cast<std::int32_t>(p), {{q.minX, q.minY, q.minZ}, {q.maxX, q.maxY, q.maxZ}}};
}

// Fills a node's lanes from up to four members; gives the exact union.
Box fillNode(BoxNode& node, const Item* members, int count) {
    Box box;
    for (int lane = 0; lane < 4; ++lane) {
        const bool used = lane < count;
        for (int k = 0; k < 3; ++k) {
            node.lo[k][lane] = used ? members[lane].box.lo[k] - TreeMargin : INFINITY;
            node.hi[k][lane] = used ? members[lane].box.hi[k] + TreeMargin : -INFINITY;
        }
        node.child[lane] = used ? members[lane].code : 0;
        if (used) box.add(members[lane].box);
    }
    return box;
}

Item makeNode(std::vector<BoxNode>& nodes, const Item* members, int count) {
    nodes.emplace_back();
    return {static_cast<std::int32_t>(nodes.size() - 1), fillNode(nodes.back(), members, count)};
}

// Groups a w x h arrangement (x fastest) into nodes until one item is left:
// 2 x 2 blocks, or runs of four along a line.
Item reduce(std::vector<BoxNode>& nodes, std::vector<Item> items, int w, int h) {
    while (items.size() > 1) {
        const int gx = h == 1 ? 4 : (w == 1 ? 1 : 2);
        const int gy = w == 1 ? 4 : (h == 1 ? 1 : 2);
        const int nw = (w + gx - 1) / gx, nh = (h + gy - 1) / gy;
        std::vector<Item> next;
        next.reserve(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh));
        for (int by = 0; by < nh; ++by)
            for (int bx = 0; bx < nw; ++bx) {
                Item members[4];
                int count = 0;
                for (int y = by * gy; y < std::min(h, by * gy + gy); ++y)
                    for (int x = bx * gx; x < std::min(w, bx * gx + gx); ++x)
                        members[count++] = items[static_cast<std::size_t>(y) * w + x];
                next.push_back(makeNode(nodes, members, count));
            }
        items = std::move(next);
        w = nw;
        h = nh;
    }
    return items.front();
}

// Leaves of up to four polygons each, members(i, add) naming those of leaf
// i; filled on the pool's threads, they read most of the mesh.
bool withinBound(const Polygon& p) {
    for (float v : {p.minX, p.maxX, p.minY, p.maxY, p.minZ, p.maxZ})
        if (!(std::fabs(v) <= 1024)) return false;
    return true;
}

// Clears `inBound` when a member's box is beyond the bound of the line test.
template <class Members>
std::vector<Item> leaves(std::vector<BoxNode>& nodes, const PolygonList& mesh, int count,
                         WorkerPool& pool, std::atomic<bool>& inBound, Members&& members) {
    const std::size_t base = nodes.size();
    nodes.resize(base + static_cast<std::size_t>(count));
    std::vector<Item> out(static_cast<std::size_t>(count));
    // In runs of 256 claimed as the threads go (one late thread does not hold
    // up the rest); small sets (the aprons' strips) on the calling thread,
    // where waking the pool would cost more than they do.
    const int runs = (count + 255) / 256;
    const auto fill = [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Item items[4];
            int n = 0;
            members(i, [&](std::uint32_t p) {
                if (!withinBound(mesh[p])) inBound.store(false, std::memory_order_relaxed);
                items[n++] = polygonItem(mesh, p);
            });
            const std::size_t at = base + static_cast<std::size_t>(i);
            out[static_cast<std::size_t>(i)] = {static_cast<std::int32_t>(at),
                                                fillNode(nodes[at], items, n)};
        }
    };
    if (runs <= 2)
        fill(0, count);
    else
        parallelForSlots(pool, runs, runs, [&](int, int begin, int end) {
            fill(begin * 256, std::min(count, end * 256));
        });
    return out;
}

// The terrain layout of a grid of cellsX x cellsZ cells: cell (x, z) holds
// polygons 2 (cellsZ x + z) and the next; then per x step four z-edge
// aprons (two at the near edge, two at the far), per z step four x-edge
// aprons, and the corners.
struct Layout {
    int cellsX, cellsZ;
    std::uint32_t zAprons, xAprons, corners, size;
};
constexpr Layout layoutOf(int cellsX, int cellsZ) {
    const auto zAprons =
        2u * static_cast<std::uint32_t>(cellsX) * static_cast<std::uint32_t>(cellsZ);
    const auto xAprons = zAprons + 4u * static_cast<std::uint32_t>(cellsX);
    const auto corners = xAprons + 4u * static_cast<std::uint32_t>(cellsZ);
    return {cellsX, cellsZ, zAprons, xAprons, corners, corners + 8};
}
static_assert(layoutOf(MapWidth - 1, MapHeight - 1).size == TerrainPolygons);

// Leaves hold two cells, so the tree has about a third as many nodes as
// polygons and a few more (the strips and inner levels): room for half, of
// which the pages beyond what is filled are never touched.
constexpr std::size_t nodeRoom(std::size_t polygons) { return polygons / 2; }

BoxTree terrainTree(const PolygonList& mesh, const Layout& layout, WorkerPool& pool) {
    BoxTree tree;
    std::atomic<bool> inBound{true};
    auto& nodes = tree.nodes;
    nodes.reserve(nodeRoom(layout.size));
    const int cellsX = layout.cellsX, cellsZ = layout.cellsZ;
    // Leaves of two cells side by side in x.
    const int pairsX = (cellsX + 1) / 2;
    std::vector<Item> grid =
        leaves(nodes, mesh, pairsX * cellsZ, pool, inBound, [&](int i, auto&& add) {
            const int px = i % pairsX, z = i / pairsX;
            for (int x = 2 * px; x < std::min(cellsX, 2 * px + 2); ++x) {
                const auto cell =
                    static_cast<std::uint32_t>(cellsZ) * static_cast<std::uint32_t>(x) +
                    static_cast<std::uint32_t>(z);
                add(2u * cell);
                add(2u * cell + 1);
            }
        });
    // A strip of aprons: two polygons per step from `first` + `side`, two steps per leaf.
    const auto strip = [&](std::uint32_t first, int steps, std::uint32_t side) {
        const int count = (steps + 1) / 2;
        return reduce(nodes,
                      leaves(nodes, mesh, count, pool, inBound,
                             [&](int i, auto&& add) {
                                 for (int s = 2 * i; s < std::min(steps, 2 * i + 2); ++s) {
                                     add(first + 4u * static_cast<std::uint32_t>(s) + side);
                                     add(first + 4u * static_cast<std::uint32_t>(s) + side + 1);
                                 }
                             }),
                      count, 1);
    };
    const Item zNear = strip(layout.zAprons, cellsX, 0), zFar = strip(layout.zAprons, cellsX, 2);
    const Item xNear = strip(layout.xAprons, cellsZ, 0), xFar = strip(layout.xAprons, cellsZ, 2);
    const Item corners =
        reduce(nodes,
               leaves(nodes, mesh, 4, pool, inBound,
                      [&](int i, auto&& add) {
                          add(layout.corners + 2u * static_cast<std::uint32_t>(i));
                          add(layout.corners + 2u * static_cast<std::uint32_t>(i) + 1);
                      }),
               4, 1);
    const Item zPair[2] = {zNear, zFar}, xPair[2] = {xNear, xFar};
    const Item top[4] = {reduce(nodes, std::move(grid), pairsX, cellsZ), makeNode(nodes, zPair, 2),
                         makeNode(nodes, xPair, 2), corners};
    tree.root = makeNode(nodes, top, 4).code;
    tree.usable = inBound;
    tree.wide = runsAvx2Kernels();
    return tree;
}

}  // namespace

BoxTree buildBoxTree(const PolygonList& mesh, WorkerPool& pool) {
    return buildBoxTree(mesh, MapWidth - 1, MapHeight - 1, pool);
}

BoxTree buildBoxTree(const PolygonList& mesh, int cellsX, int cellsZ, WorkerPool& pool) {
    const Layout layout = layoutOf(cellsX, cellsZ);
    if (cellsX > 0 && cellsZ > 0 && mesh.size() == layout.size)
        return terrainTree(mesh, layout, pool);
    std::vector<std::uint32_t> all(mesh.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint32_t>(i);
    return buildBoxTree(mesh, all, pool);
}

BoxTree buildBoxTree(const PolygonList& mesh, const std::vector<std::uint32_t>& polygons,
                     WorkerPool& pool) {
    BoxTree tree;
    if (polygons.empty()) return tree;
    std::atomic<bool> inBound{true};
    const int count = static_cast<int>((polygons.size() + 3) / 4);
    std::vector<Item> runs = leaves(tree.nodes, mesh, count, pool, inBound, [&](int i, auto&& add) {
        const std::size_t from = 4 * static_cast<std::size_t>(i);
        for (std::size_t k = from; k < std::min(polygons.size(), from + 4); ++k) add(polygons[k]);
    });
    tree.root = reduce(tree.nodes, std::move(runs), count, 1).code;
    tree.usable = inBound;
    tree.wide = runsAvx2Kernels();
    return tree;
}

std::size_t boxTreeBytes(std::size_t polygons) { return nodeRoom(polygons) * sizeof(BoxNode); }
