/*
 * Sorts polygons along a Z-order curve by the minimum ground corner of their boxes, then packs
 * runs of up to four into nodes, level by level, until one node is left. Each level's union boxes
 * become the next level's children. Parents are thus appended after their children, which leaves
 * the root last, where visitBoxList starts.
 */
#include "spatial/box_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// Spreads the bits of a 16-bit number to the even places of 32.
std::uint32_t spread(std::uint32_t v) {
    // Each step halves the bit groups and opens gaps between them: 5 (binary 101) ends as 17
    // (10001).
    v = (v | v << 8) & 0x00ff00ffu;
    v = (v | v << 4) & 0x0f0f0f0fu;
    v = (v | v << 2) & 0x33333333u;
    return (v | v << 1) & 0x55555555u;
}

// A place on the ground in steps of 1/64 from -256, both axes interleaved.
std::uint32_t mortonOf(const Polygon& p) {
    // Clamped before the cast, as converting a negative float to unsigned is undefined. -256 gives
    // 0 and 0 gives 16384.
    const auto step = [](float v) {
        return static_cast<std::uint32_t>(std::clamp((v + 256.0f) * 64.0f, 0.0f, 65535.0f));
    };
    return spread(step(p.minX)) | spread(step(p.minZ)) << 1;
}

}  // namespace

BoxList buildBoxList(const std::vector<Polygon>& polygons, std::vector<std::uint32_t> ids) {
    BoxList list;
    if (polygons.empty()) return list;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (std::size_t i = 0; i < polygons.size(); ++i)
        order.push_back({mortonOf(polygons[i]), static_cast<std::uint32_t>(i)});
    // Equal codes fall back to the list index, so the order is deterministic.
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) list.ids.push_back(ids[entry.second]);
    // The boxes of one level, and what each stands for.
    struct Box {
        float lo[3], hi[3];
        std::int32_t child;
    };
    std::vector<Box> level;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Polygon& p = polygons[order[i].second];
        level.push_back(
            {{p.minX, p.minY, p.minZ}, {p.maxX, p.maxY, p.maxZ}, ~static_cast<std::int32_t>(i)});
    }
    // Runs at least once, so a single polygon still gets a root. Five polygons give nodes 0 and 1,
    // then root 2.
    do {
        std::vector<Box> up;
        for (std::size_t first = 0; first < level.size(); first += 4) {
            ListNode node{};
            Box whole{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, 0};
            node.used = static_cast<int>(std::min<std::size_t>(4, level.size() - first));
            for (int k = 0; k < node.used; ++k) {
                const Box& box = level[first + static_cast<std::size_t>(k)];
                for (int a = 0; a < 3; ++a) {
                    node.lo[k][a] = box.lo[a];
                    node.hi[k][a] = box.hi[a];
                    whole.lo[a] = std::min(whole.lo[a], box.lo[a]);
                    whole.hi[a] = std::max(whole.hi[a], box.hi[a]);
                }
                node.child[k] = box.child;
            }
            whole.child = static_cast<std::int32_t>(list.nodes.size());
            list.nodes.push_back(node);
            up.push_back(whole);
        }
        level = std::move(up);
    } while (level.size() > 1);
    return list;
}
