// A four-wide tree of boxes over the polygon list, built in O(n) by index
// arithmetic from the mesh's grid layout, and a line test against it that
// never misses a box the exact slab test (lineHitsCube) would hit.
//
// Why the tree test is conservative: every lane's box is its members' exact
// union widened by TreeMargin, and a line is tested with a precomputed
// reciprocal r = 1/d instead of a division. For a polygon box P inside a
// lane box N, along each axis (d > 0; d < 0 mirrors it) the lane's entry
// fl(fl(N.lo - s) * r) is at most the exact test's fl(fl(P.lo - s) / d):
// the two differences are more than TreeMargin - 2^-11 apart (the widening
// rounds by at most 2^-14, each difference by at most 2^-13 at magnitudes
// below 2048), while the reciprocal, the product and the division together
// move the two parameters by less than 3 * 2^-24 * 2048 / |d| < 4e-4 / |d|,
// far less. Exits mirror it. Entry is the max and exit the min over the
// axes, so near(N) <= near(P) <= far(P) <= far(N): whenever the exact test
// hits P, the tree reaches P, and a subtree skipped for its entry (or exit)
// holds no polygon whose own entry (or exit) would not be skipped too. This
// needs finite boxes within +-1024 (checked when building) and a line with
// 2^-20 <= |d| <= 2^20 starting within +-1024 (TreeRay::usable): no product
// overflows, and one that underflows is off by 2^-149 at most. Other lines
// take the cube walk.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/lanes.h"
#include "common/parallel.h"
#include "spatial/box_tree_avx2.h"
#include "spatial/spatial.h"

inline constexpr float TreeMargin = 1.0f / 256;

// Four child boxes as structures of arrays. A child is a node (index >= 0)
// or a polygon (~index, below 0), all lanes of a node the same kind; an
// unused lane has an empty box (lo = +inf, hi = -inf), which no line meets.
struct BoxNode {
    alignas(16) float lo[3][4];
    alignas(16) float hi[3][4];
    std::int32_t child[4];
};

struct BoxTree {
    std::vector<BoxNode> nodes;  // empty when there are no polygons
    std::int32_t root = 0;
    bool usable = true;  // false: some box is beyond the bound, use the cube walk
    bool wide = false;   // packets take the AVX2 lane test (runsAvx2Kernels)
};

// Over the whole mesh: cells in blocks of 2 x 2, aprons and corners in nodes
// of their own when the mesh has the terrain layout, runs of four otherwise.
// The leaves are filled on the pool's threads.
BoxTree buildBoxTree(const PolygonList& mesh, WorkerPool& pool);
// The same for the mesh of a grid of cellsX x cellsZ cells (a fine map's).
BoxTree buildBoxTree(const PolygonList& mesh, int cellsX, int cellsZ, WorkerPool& pool);
// Over some of its polygons, grouped in runs of four in the given order.
BoxTree buildBoxTree(const PolygonList& mesh, const std::vector<std::uint32_t>& polygons,
                     WorkerPool& pool);

// The heap that the nodes of a tree over a terrain mesh of this many
// polygons take, for sizing the heap.
std::size_t boxTreeBytes(std::size_t polygons);

// A line prepared for the tree: its start and the reciprocal of its direction,
// each repeated over the four lanes.
struct TreeRay {
    alignas(16) float s[3][4];
    alignas(16) float r[3][4];
    bool negative[3];  // the entry plane is hi where d < 0
    bool usable;
};

// A line's direction end - start and its reciprocal per component, for one
// line (float) or four side by side (Lanes, one IEEE operation per lane).
template <class F>
void directionOf(const F (&start)[3], const F (&end)[3], F one, F (&d)[3], F (&r)[3]) {
    for (int k = 0; k < 3; ++k) {
        d[k] = end[k] - start[k];
        r[k] = one / d[k];
    }
}

// The tree's form of the line with the given start, direction and reciprocal.
inline TreeRay treeRayOf(const float (&s)[3], const float (&d)[3], const float (&r)[3]) {
    TreeRay ray;
    ray.usable = true;
    for (int k = 0; k < 3; ++k) {
        const float m = std::fabs(d[k]);
        ray.usable = ray.usable && m >= 0x1p-20f && m <= 0x1p20f && std::fabs(s[k]) <= 1024;
        for (int lane = 0; lane < 4; ++lane) {
            ray.s[k][lane] = s[k];
            ray.r[k][lane] = r[k];
        }
        ray.negative[k] = d[k] < 0;
    }
    return ray;
}

// A bit per lane whose box the line meets with entry at most nearLimit and
// exit at least farLimit; entry parameters in nearT.
// Without the height axis (Ground) the test is that of the line's ground
// track: it meets every lane that the full test meets, whatever the height
// component of the direction.
template <bool Ground = false>
inline int laneHits(const BoxNode& node, const TreeRay& ray, float nearLimit, float farLimit,
                    float nearT[4]) {
    Lanes nearL = splatLanes(-INFINITY), farL = splatLanes(INFINITY);
    for (int k = 0; k < 3; k += Ground ? 2 : 1) {
        const float* entry = ray.negative[k] ? node.hi[k] : node.lo[k];
        const float* exit = ray.negative[k] ? node.lo[k] : node.hi[k];
        const Lanes s = loadLanes(ray.s[k]), r = loadLanes(ray.r[k]);
        nearL = maxOf((loadLanes(entry) - s) * r, nearL);
        farL = minOf((loadLanes(exit) - s) * r, farL);
    }
    storeLanes(nearT, nearL);
    return notGreaterMask(nearL, farL) & notGreaterMask(nearL, splatLanes(nearLimit)) &
           notGreaterMask(splatLanes(farLimit), farL);
}

// A packet's four lines laid out for the AVX2 lane test (box_tree_avx2.h).
// Filled in place: a packet is some 400 bytes, and a copy of it per ray
// packet costs more than its use saves.
inline void makeWidePacket(const TreeRay* const (&rays)[4], WidePacket& w) {
    for (int k = 0; k < 3; ++k)
        for (int lane = 0; lane < 8; ++lane)
            for (int j = 0; j < 2; ++j) {
                w.s[k][j][lane] = rays[2 * j + lane / 4]->s[k][lane % 4];
                w.r[k][j][lane] = rays[2 * j + lane / 4]->r[k][lane % 4];
            }
    const auto signsOf = [](const TreeRay& ray) {
        return int{ray.negative[0]} | int{ray.negative[1]} << 1 | int{ray.negative[2]} << 2;
    };
    w.signs = signsOf(*rays[0]);
    for (int i = 1; i < 4; ++i)
        if (signsOf(*rays[i]) != w.signs) w.signs = -1;
}

// The lanes set in hits, farthest entry first by key: the order in which
// children go onto a walk's stack, so that the nearest is taken next.
inline int farthestFirst(int hits, const float* key, int (&order)[4]) {
    int count = 0;
    for (; hits != 0; hits &= hits - 1) {
        const int lane = std::countr_zero(static_cast<unsigned>(hits));
        int at = count++;
        while (at > 0 && key[order[at - 1]] < key[lane]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = lane;
    }
    return count;
}

// Calls leaf(p) for every polygon p of the tree whose lane box the line meets
// (every polygon whose own box the exact test hits among them) with entry at
// most nearLimit() (asked again as it shrinks) and exit at least farLimit,
// nearest subtree first. leaf returns false to stop; the walk then returns
// false. With Ground, lanes are met by the line's ground track (see laneHits).
// Without Nearest, children go in lane order: for a walk that collects every
// polygon, where the order does not matter.
template <bool Ground = false, bool Nearest = true, class NearLimit, class Leaf>
bool visitBoxTree(const BoxTree& tree, const TreeRay& ray, float farLimit, NearLimit&& nearLimit,
                  Leaf&& leaf) {
    if (tree.nodes.empty()) return true;
    struct Entry {
        std::int32_t node;
        float nearT;
    };
    Entry stack[64];  // the trees are at most 16 levels deep, 3 deferred per level
    int top = 0;
    stack[top++] = {tree.root, -INFINITY};
    alignas(16) float nearT[4];
    while (top > 0) {
        const Entry entry = stack[--top];
        const float limit = nearLimit();
        if (entry.nearT > limit) continue;
        const BoxNode& node = tree.nodes[static_cast<std::size_t>(entry.node)];
        int hits = laneHits<Ground>(node, ray, limit, farLimit, nearT);
        if (node.child[0] < 0) {
            for (; hits != 0; hits &= hits - 1)
                if (!leaf(static_cast<std::uint32_t>(
                        ~node.child[std::countr_zero(static_cast<unsigned>(hits))])))
                    return false;
            continue;
        }
        if constexpr (Nearest) {
            int order[4];
            const int count = farthestFirst(hits, nearT, order);
            for (int i = 0; i < count; ++i) stack[top++] = {node.child[order[i]], nearT[order[i]]};
        } else {
            // Every lane is written and only those met are kept (see
            // visitBoxTreeAny).
            for (int lane = 3; lane >= 0; --lane) {
                stack[top] = {node.child[lane], nearT[lane]};
                top += hits >> lane & 1;
            }
        }
    }
    return true;
}

// The same walk for a packet of N lines that share each node's loads: leaf(i,
// p) for every polygon p that visitBoxTree would offer line i, with line i's
// own limits (nearLimit(i) of -inf leaves a line out). Every lane box lies
// inside its parent's, and the test is monotone in the box, so a line never
// meets a lane below one it missed: testing every line at every node visited
// gives each line exactly its own walk's polygons.
template <int N, class NearLimit, class Leaf>
void visitBoxTreePacket(const BoxTree& tree, const TreeRay* const (&rays)[N], float farLimit,
                        NearLimit&& nearLimit, Leaf&& leaf) {
    if (tree.nodes.empty()) return;
    struct Entry {
        std::int32_t node;
        float nearT[N];
    };
    Entry stack[64];
    int top = 0;
    stack[top].node = tree.root;
    for (int i = 0; i < N; ++i) stack[top].nearT[i] = -INFINITY;
    ++top;
    alignas(16) float nearT[N][4];
    WidePacket wide;
    if constexpr (N == 4)
        if (tree.wide) makeWidePacket(rays, wide);
    while (top > 0) {
        const Entry entry = stack[--top];
        float limit[N];
        bool any = false;
        for (int i = 0; i < N; ++i) {
            limit[i] = nearLimit(i);
            any = any || !(entry.nearT[i] > limit[i]);
        }
        if (!any) continue;
        const BoxNode& node = tree.nodes[static_cast<std::size_t>(entry.node)];
        // Each lane's entry per line, +inf where the line misses it, and the
        // nearest entry of any line.
        int hits[N], all = 0;
        float key[4];
        if constexpr (N == 4)
            if (tree.wide) wideLaneHits(node, wide, limit, farLimit, nearT, hits, key);
        if (N != 4 || !tree.wide) {
            for (int lane = 0; lane < 4; ++lane) key[lane] = INFINITY;
            for (int i = 0; i < N; ++i) {
                hits[i] = laneHits(node, *rays[i], limit[i], farLimit, nearT[i]);
                for (int lane = 0; lane < 4; ++lane) {
                    if (!(hits[i] >> lane & 1)) nearT[i][lane] = INFINITY;
                    key[lane] = std::fmin(key[lane], nearT[i][lane]);
                }
            }
        }
        for (int i = 0; i < N; ++i) all |= hits[i];
        if (node.child[0] < 0) {
            for (; all != 0; all &= all - 1) {
                const int lane = std::countr_zero(static_cast<unsigned>(all));
                for (int i = 0; i < N; ++i)
                    if (hits[i] >> lane & 1) leaf(i, static_cast<std::uint32_t>(~node.child[lane]));
            }
            continue;
        }
        // Onto the stack farthest first by the nearest entry of any line.
        int order[4];
        const int count = farthestFirst(all, key, order);
        for (int k = 0; k < count; ++k) {
            Entry& next = stack[top++];
            next.node = node.child[order[k]];
            for (int i = 0; i < N; ++i) next.nearT[i] = nearT[i][order[k]];
        }
    }
}

// For an any-hit search of four lines: leaf(i, p) for every polygon p that
// visitBoxTree would offer line i with no near limit, until leaf returns
// true for line i (it is done) or the line is not in `live` (a bit per
// line). A node is tested for the lines that met its lane in the parent, the
// same lines that their own walks would test there (see visitBoxTreePacket);
// children go in lane order, as the order does not matter to such a search.
// made: the rays' WidePacket where the caller has it already.
template <class Leaf>
void visitBoxTreeAny(const BoxTree& tree, const TreeRay* const (&rays)[4], float farLimit, int live,
                     Leaf&& leaf, const WidePacket* made = nullptr) {
    if (tree.nodes.empty() || live == 0) return;
    struct Entry {
        std::int32_t node;
        int lines;
    };
    Entry stack[64];
    int top = 0;
    stack[top++] = {tree.root, live};
    alignas(16) float nearT[4];
    WidePacket own;
    if (tree.wide && made == nullptr) makeWidePacket(rays, own);
    const WidePacket& wide = made != nullptr ? *made : own;
    // The four bits of line i set for each line in a set.
    constexpr auto spread = [] {
        std::array<unsigned, 16> s{};
        for (unsigned lines = 0; lines < 16; ++lines)
            for (unsigned i = 0; i < 4; ++i) s[lines] |= (lines >> i & 1) * (15u << (4 * i));
        return s;
    }();
    while (top > 0) {
        const Entry entry = stack[--top];
        const int lines = entry.lines & live;
        if (lines == 0) continue;
        const BoxNode& node = tree.nodes[static_cast<std::size_t>(entry.node)];
        // Bit 4 i + lane where line i meets the lane, for the lines tested.
        unsigned h = 0;
        if (tree.wide) {
            h = wideLanesMet(node, wide, farLimit);
        } else {
            for (int i = 0; i < 4; ++i)
                h |= static_cast<unsigned>(laneHits(node, *rays[i], INFINITY, farLimit, nearT))
                     << (4 * i);
        }
        h &= spread[static_cast<std::size_t>(lines)];
        // Per lane, the lines that meet it: the 4 x 4 bits transposed.
        unsigned t = (h ^ (h >> 3)) & 0x0A0Au;
        h ^= t ^ (t << 3);
        t = (h ^ (h >> 6)) & 0x00CCu;
        h ^= t ^ (t << 6);
        if (node.child[0] < 0) {
            // Bit 4 lane + i in increasing order: lane by lane, line by line.
            for (unsigned bits = h; bits != 0; bits &= bits - 1) {
                const int k = std::countr_zero(bits), i = k & 3;
                if ((live >> i & 1) && leaf(i, static_cast<std::uint32_t>(~node.child[k >> 2])))
                    live &= ~(1 << i);
            }
            if (live == 0) return;
            continue;
        }
        // Every lane is written and only those met are kept: a branch per
        // lane would be mispredicted half the time. The writes reach three
        // entries past the last kept, within the stack for 16 levels.
        for (int lane = 3; lane >= 0; --lane) {
            const int met = static_cast<int>(h >> (4 * lane) & 15);
            stack[top] = {node.child[lane], met};
            top += met != 0;
        }
    }
}
