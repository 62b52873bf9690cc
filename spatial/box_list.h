// A four-wide tree over a short list of polygon boxes (the mesh's border, or
// polygons picked out of it), met by padded lines (spatial/padded_line.h):
// it offers every polygon whose own box the exact test hits.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "spatial/padded_line.h"
#include "terrain/polygon.h"

// A node's first `used` children: nodes (index >= 0) or items (~index), all
// of one kind.
struct ListNode {
    float lo[4][3];
    float hi[4][3];
    std::int32_t child[4];
    int used;
};

struct BoxList {
    std::vector<ListNode> nodes;     // empty for no polygons; the root is the last
    std::vector<std::uint32_t> ids;  // item i stands for polygon ids[i]
};

// The tree over the given polygons, each with the id beside it, grouped by
// where they lie on the ground (in the Morton order of their boxes' corners),
// so that its boxes stay small however the list is ordered.
BoxList buildBoxList(const std::vector<Polygon>& polygons, std::vector<std::uint32_t> ids);

// Calls leaf(id, polygon index in the list) for every polygon whose box the
// line meets with exit at least farLimit and entry at most nearLimit() (asked
// again as it shrinks), nearest subtree first; leaf returns false to stop.
template <class NearLimit, class Leaf>
bool visitBoxList(const BoxList& list, const PaddedLine& line, double farLimit,
                  NearLimit&& nearLimit, Leaf&& leaf) {
    if (list.nodes.empty()) return true;
    struct Entry {
        std::int32_t node;
        double near;
    };
    Entry stack[96];  // 4^16 polygons at most, three deferred per level
    int top = 0;
    stack[top++] = {static_cast<std::int32_t>(list.nodes.size() - 1), -INFINITY};
    while (top > 0) {
        const Entry entry = stack[--top];
        const double limit = nearLimit();
        if (entry.near > limit) continue;
        const ListNode& node = list.nodes[static_cast<std::size_t>(entry.node)];
        Entry met[4];
        int count = 0;
        for (int k = 0; k < node.used; ++k) {
            double near, far;
            if (!meetsBox(line, node.lo[k], node.hi[k], near, far) || near > limit ||
                far < farLimit)
                continue;
            // Farthest first, so that the nearest is taken next.
            int at = count++;
            while (at > 0 && met[at - 1].near < near) {
                met[at] = met[at - 1];
                --at;
            }
            met[at] = {node.child[k], near};
        }
        if (node.child[0] >= 0) {
            for (int i = 0; i < count; ++i) stack[top++] = met[i];
            continue;
        }
        for (int i = count - 1; i >= 0; --i) {
            const auto item = static_cast<std::uint32_t>(~met[i].node);
            if (!leaf(list.ids[item], item)) return false;
        }
    }
    return true;
}
