// What the all-cores route's files share: the prepared ray, a solve's
// outputs, the best hit so far and the tree walk that falls back to the cube
// walk. Internal to trace/fast/.
#pragma once

#include <cstdint>
#include <optional>

#include "spatial/box_tree.h"
#include "spatial/spatial.h"
#include "trace/fast/scene.h"
#include "trace/trace.h"

namespace fastroute {

// Subtrees entered beyond the best hit, or left behind the start, by more
// than this (relative to the best hit) cannot hold a hit that matters.
constexpr float PruneMargin = 1e-3f;

// A segment as the literal solve takes it, and prepared for the tree.
struct Ray {
    Vec3 start;
    Vec3 end;
    Vec3 dir;
    TreeRay tree;
};

// The segment from its ends, direction and the direction's reciprocal
// (directionOf).
inline Ray rayOf(const float (&s)[3], const float (&e)[3], const float (&d)[3],
                 const float (&r)[3]) {
    return {{s[0], s[1], s[2]}, {e[0], e[1], e[2]}, {d[0], d[1], d[2]}, treeRayOf(s, d, r)};
}

inline Ray makeRay(Vec3 start, Vec3 end) {
    const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    float d[3], r[3];
    directionOf(s, e, 1.0f, d, r);
    return rayOf(s, e, d, r);
}

// The segment without the tree's form (left unset but marked unusable: a
// search through the tree takes the cube walk for it): for the primary rays
// that their column's gathered polygons serve.
inline Ray makeLine(Vec3 start, Vec3 end) {
    Ray ray;
    ray.start = start;
    ray.end = end;
    ray.dir = {end.x - start.x, end.y - start.y, end.z - start.z};
    ray.tree.usable = false;
    return ray;
}

// The outputs of one solve.
struct Solution {
    float a, b, t;
    Vec3 q;
};

// One test of the combined comparisons (& on the bools): each alone is close
// to random, their combination is mostly false for a shadow ray's solves.
inline bool accepted(const Solution& s) { return (s.a >= 0) & (s.b >= 0) & (s.a + s.b <= 1); }

// A primary ray's best hit so far.
struct Best {
    float t = SearchStart;
    std::uint32_t index = 0;
    Vec3 q{0, 0, 0};

    // The literal walk keeps the first of equal t in index order: the least
    // (t, index) over all accepted candidates below the start value.
    bool improves(const Solution& s, std::uint32_t p) const {
        return accepted(s) && s.t > 0 && (s.t < t || (s.t == t && p < index));
    }
    void take(const Solution& s, std::uint32_t p) {
        t = s.t;
        index = p;
        q = s.q;
    }
    // For a solve that has passed the box test already.
    void offer(const Solution& s, std::uint32_t p) {
        if (improves(s, p)) take(s, p);
    }
};

// Subtrees entered beyond this cannot hold a hit that matters.
inline float nearLimitOf(const Best& best) { return best.t + PruneMargin * (1.0f + best.t); }

inline std::optional<NearestHit> toNearestHit(const Best& best) {
    if (!(best.t < SkyLimit)) return std::nullopt;
    return NearestHit{best.t, best.q, static_cast<std::uint16_t>(best.index)};
}

// Offers the polygons of a tree whose lane box the line meets (all of the
// walk's candidates among them whose own box the line meets), nearest first,
// leaving out subtrees entered beyond nearLimit() or left before farLimit;
// leaf(p) returns false to stop. The caller applies the exact box test to
// what it keeps.
template <class NearLimit, class Leaf>
void visitBoxHits(const FastScene& scene, const BoxTree& tree, const Ray& ray, float farLimit,
                  NearLimit&& nearLimit, Leaf&& leaf) {
    if (tree.usable && ray.tree.usable) {
        visitBoxTree(tree, ray.tree, farLimit, nearLimit, leaf);
        return;
    }
    // The tree's test needs a bounded line: take the cube walk. Either tree's
    // polygons are offered, the caller tells them apart.
    walkCandidates(*scene.levels, scene.count, ray.start, ray.end, leaf);
}

}  // namespace fastroute
