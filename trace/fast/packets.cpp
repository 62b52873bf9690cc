#include "trace/fast/packets.h"

#include <cmath>
#include <optional>

#include "trace/fast/searches.h"

namespace fastroute {
namespace {

// Four rows of a column go through the tree together (visitBoxTreePacket, and
// visitBoxTreeAny for the searches that stop at the first polygon found):
// the same polygons per ray as alone, each node loaded once for all four.
constexpr int Packet = 4;

struct PixelPacket {
    Ray rays[Packet];
    std::uint32_t pixel[Packet];
    bool active[Packet];  // false: sky, traced in order, or not this stage
};

// Rays the tree cannot take go alone (through the cube walk); the rest
// together, named by a bit each.
template <class Alone, class Together>
void splitPacket(const BoxTree& of, PixelPacket& packet, bool (&inTree)[Packet],
                 const TreeRay* (&tree)[Packet], Alone&& alone, Together&& together) {
    int live = 0;
    for (int i = 0; i < Packet; ++i) {
        inTree[i] = packet.active[i] && of.usable && packet.rays[i].tree.usable;
        tree[i] = &packet.rays[i].tree;
        if (packet.active[i] && !inTree[i]) alone(i);
        live |= inTree[i] ? 1 << i : 0;
    }
    if (live != 0) together(live);
}

void nearestPacket(const FastScene& scene, PixelPacket& packet, Best (&best)[Packet]) {
    bool inTree[Packet];
    const TreeRay* tree[Packet];
    splitPacket(
        scene.all, packet, inTree, tree,
        [&](int i) { best[i] = nearestSettled(scene, packet.rays[i], packet.pixel[i]); },
        [&](int) {
            visitBoxTreePacket<Packet>(
                scene.all, tree, -PruneMargin,
                [&](int i) { return inTree[i] ? nearLimitOf(best[i]) : -INFINITY; },
                [&](int i, std::uint32_t p) {
                    offerSettled(scene, packet.rays[i], packet.pixel[i], p, best[i]);
                });
        });
}

// Whether the polygon that blocked row's or the row below's last ray blocks
// line i of the packet; the one that does becomes row's hint.
bool blockedByHint(const FastScene& scene, const PixelPacket& packet, int i,
                   std::uint16_t hitPolygon, ShadowHints& hints) {
    const std::uint32_t row = packet.pixel[i] % ImageHeight;
    for (const std::uint32_t from : {row, row - 1}) {
        if (from >= ImageHeight || !hints.known[from]) continue;
        const std::uint32_t p = hints.blocker[from];
        if (blocksSettled(scene, packet.rays[i], hitPolygon, packet.pixel[i], p)) {
            hints.blocker[row] = p;
            hints.known[row] = true;
            return true;
        }
    }
    return false;
}

void shadowPacket(const FastScene& scene, PixelPacket& packet,
                  const std::uint16_t (&hitPolygon)[Packet], ShadowHints& hints,
                  const WidePacket* wide, bool (&blocked)[Packet]) {
    bool inTree[Packet];
    const TreeRay* tree[Packet];
    splitPacket(
        scene.all, packet, inTree, tree,
        [&](int i) {
            blocked[i] = settledBlockerBetween(scene, packet.rays[i], hitPolygon[i],
                                               packet.pixel[i], 0, scene.count);
        },
        [&](int live) {
            for (int i = 0; i < Packet; ++i)
                if ((live >> i & 1) && blockedByHint(scene, packet, i, hitPolygon[i], hints)) {
                    blocked[i] = true;
                    live &= ~(1 << i);
                }
            visitBoxTreeAny(
                scene.all, tree, -PruneMargin, live,
                [&](int i, std::uint32_t p) {
                    blocked[i] =
                        blocksSettled(scene, packet.rays[i], hitPolygon[i], packet.pixel[i], p);
                    if (blocked[i]) hints.blocker[packet.pixel[i] % ImageHeight] = p;
                    return blocked[i];
                },
                wide);
            for (int i = 0; i < Packet; ++i)
                if (live >> i & 1) hints.known[packet.pixel[i] % ImageHeight] = blocked[i];
        });
}

// Leaves out of the packet, marked for the in-order pass, the rays that may
// meet a polygon that may rotate again.
void markRotating(const FastScene& scene, PixelPacket& packet, std::vector<std::uint8_t>& inOrder,
                  const WidePacket* wide = nullptr) {
    bool met[Packet] = {};
    bool inTree[Packet];
    const TreeRay* tree[Packet];
    splitPacket(
        scene.rotating, packet, inTree, tree,
        [&](int i) { met[i] = meetsRotating(scene, packet.rays[i]); },
        [&](int live) {
            visitBoxTreeAny(
                scene.rotating, tree, -INFINITY, live,
                [&](int i, std::uint32_t p) {
                    met[i] = scene.solvers[p].mayRotate;
                    return met[i];
                },
                wide);
        });
    for (int i = 0; i < Packet; ++i)
        if (met[i]) {
            inOrder[packet.pixel[i]] = 1;
            packet.active[i] = false;
        }
}

// The packet's nearest hits from the column's gathered polygons.
void nearestFromColumn(const FastScene& scene, ColumnCandidates& candidates, PixelPacket& packet,
                       std::vector<std::uint8_t>& inOrder, Best (&best)[Packet]) {
    for (int i = 0; i < Packet; ++i) {
        if (columnMeetsRotating(candidates, packet.rays[i])) {
            inOrder[packet.pixel[i]] = 1;
            packet.active[i] = false;
            continue;
        }
        best[i] = nearestInColumn(scene, candidates, packet.rays[i], packet.pixel[i]);
    }
}

// The shadow rays of the hits, their directions four at once (a row without
// a hit gets a copy of another's: the packet leaves it out).
void makeShadowRays(const std::optional<NearestHit> (&hit)[Packet], PixelPacket& packet) {
    static_assert(Packet == 4);
    int first = 0;
    while (first < Packet && !hit[first]) ++first;
    if (first == Packet) return;
    alignas(16) float s[3][Packet], e[3][Packet], d[3][Packet], r[3][Packet];
    for (int i = 0; i < Packet; ++i) {
        const Vec3 point = hit[hit[i] ? i : first]->hitPoint;
        const Vec3 start = shadowRayStart(point), end = shadowRayEnd(point);
        const float si[3] = {start.x, start.y, start.z}, ei[3] = {end.x, end.y, end.z};
        for (int k = 0; k < 3; ++k) {
            s[k][i] = si[k];
            e[k][i] = ei[k];
        }
    }
    const Lanes sl[3] = {loadLanes(s[0]), loadLanes(s[1]), loadLanes(s[2])};
    const Lanes el[3] = {loadLanes(e[0]), loadLanes(e[1]), loadLanes(e[2])};
    Lanes dl[3], rl[3];
    directionOf(sl, el, splatLanes(1.0f), dl, rl);
    for (int k = 0; k < 3; ++k) {
        storeLanes(d[k], dl[k]);
        storeLanes(r[k], rl[k]);
    }
    for (int i = 0; i < Packet; ++i) {
        if (!hit[i]) continue;
        float si[3], ei[3], di[3], ri[3];
        for (int k = 0; k < 3; ++k) {
            si[k] = s[k][i];
            ei[k] = e[k][i];
            di[k] = d[k][i];
            ri[k] = r[k][i];
        }
        packet.rays[i] = rayOf(si, ei, di, ri);
    }
}

// Rows row to row + 3 of a column, leaving marks for the pixels whose rays
// meet a polygon that may rotate again. The column's gathered polygons serve
// the primary rays when it has them.
void tracePacket(const FastScene& scene, const PolygonList& mesh, const TextureSet& textures,
                 ColumnCandidates& candidates, int column, int row, ShadowHints& hints,
                 std::vector<std::uint8_t>& inOrder, ColorBuffer& color, DepthBuffer& depth) {
    PixelPacket packet;
    for (int i = 0; i < Packet; ++i) {
        packet.pixel[i] = pixelInOrder(column, row + i);
        const Vec3 end = primaryRayEnd(column, row + i);
        packet.rays[i] = candidates.usable ? makeLine(EyePoint, end) : makeRay(EyePoint, end);
        packet.active[i] = true;
    }
    Best best[Packet];
    if (candidates.usable) {
        nearestFromColumn(scene, candidates, packet, inOrder, best);
    } else {
        markRotating(scene, packet, inOrder);
        nearestPacket(scene, packet, best);
    }
    std::optional<NearestHit> hit[Packet];
    std::uint16_t hitPolygon[Packet] = {};
    for (int i = 0; i < Packet; ++i) {
        if (!packet.active[i]) continue;
        hit[i] = toNearestHit(best[i]);
        packet.active[i] = hit[i].has_value();
        if (!hit[i]) {
            writeSky(column, row + i, color, depth);
            continue;
        }
        hitPolygon[i] = hit[i]->polygon;
    }
    makeShadowRays(hit, packet);
    // The packet's tests read all four lines: those out of it get a defined
    // form (their primary line may have none).
    for (int i = 0; i < Packet; ++i)
        if (!packet.active[i]) packet.rays[i].tree = TreeRay{};
    // Both walks of the shadow rays share their lanes for the wide test.
    WidePacket lanes;
    const WidePacket* wide = nullptr;
    if (scene.all.wide) {
        const TreeRay* rays[Packet];
        for (int i = 0; i < Packet; ++i) rays[i] = &packet.rays[i].tree;
        makeWidePacket(rays, lanes);
        wide = &lanes;
    }
    markRotating(scene, packet, inOrder, wide);
    bool blocked[Packet] = {};
    shadowPacket(scene, packet, hitPolygon, hints, wide, blocked);
    static_assert(Packet == 4);
    const NearestHit* surface[Packet];
    for (int i = 0; i < Packet; ++i) surface[i] = packet.active[i] ? &*hit[i] : nullptr;
    writeSurfaces(surface, blocked, column, row, mesh, textures, color, depth);
}

}  // namespace

void traceColumn(const FastScene& scene, const PolygonList& mesh, const TextureSet& textures,
                 int column, ColumnCandidates& candidates, ShadowHints& hints,
                 std::vector<std::uint8_t>& inOrder, ColorBuffer& color, DepthBuffer& depth) {
    static_assert(ImageHeight % Packet == 0);
    gatherColumn(scene, makeRay(EyePoint, primaryRayEnd(column, 0)), candidates);
    for (int row = 0; row < ImageHeight; row += Packet)
        tracePacket(scene, mesh, textures, candidates, column, row, hints, inOrder, color, depth);
}

}  // namespace fastroute
