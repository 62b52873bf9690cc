// The all-cores pass: each worker's share of neighbouring columns, the
// primary rays of a column from what it gathers, the shadow rays four rows
// at a time through the tree together (each first tries the polygon that
// blocked a neighbour's), then the in-order pixels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/parallel.h"
#include "trace/fast_route.h"

namespace {

using namespace fastroute;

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

// The polygon that blocked each row's last shadow ray on this worker, if it
// was blocked. The shadow rays run parallel, and a row's ray starts close to
// that of the same row one column over and to that of the row below, so the
// polygon that blocked one of those often blocks it too and spares it the
// walk. Any blocker gives the same answer: a hint changes the work, never the
// result (for a line the tree takes, every polygon that blocks it is one the
// walk would offer, see fast_trace.cpp).
struct ShadowHints {
    std::array<std::uint32_t, ImageHeight> blocker{};
    std::array<bool, ImageHeight> known{};
};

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
        packet.pixel[i] = static_cast<std::uint32_t>(ImageHeight * column + row + i);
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

void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, WorkerPool& pool) {
    const FastScene scene = prepareSettledScene(mesh, levels, pool);

    // All cores: every pixel whose rays meet no polygon that may rotate again.
    // Each worker traces whole columns, a column's rows sharing what it
    // gathers, and goes through a share of neighbouring columns in order: a
    // shadow ray's hint is the blocker of its row in the column before, which
    // the worker has just traced, and the buffers are stored row after row.
    // A column of terrain costs many times one of sky: a worker done with its
    // share takes half of what is left of the largest one.
    std::vector<std::uint8_t> inOrder(PixelCount, 0);
    std::vector<ColumnCandidates> candidates(static_cast<std::size_t>(pool.size()));
    // A column of the picture meets a few hundred polygons of a terrain mesh
    // (at most 586 in the scenes we tried). Room for 1024 leaves out some
    // 280 KiB per worker that no column uses but that the heap would lay
    // between the buffers in use; a column with more grows its buffers.
    for (ColumnCandidates& c : candidates)
        reserveColumn(c, std::min<std::size_t>(mesh.size(), 1024));
    std::vector<ShadowHints> hints(static_cast<std::size_t>(pool.size()));
    static_assert(ImageHeight % Packet == 0);
    parallelForShares(pool, ImageWidth, 1, [&](int slot, int begin, int end) {
        ColumnCandidates& gathered = candidates[static_cast<std::size_t>(slot)];
        ShadowHints& hinted = hints[static_cast<std::size_t>(slot)];
        for (int c = begin; c < end; ++c) {
            gatherColumn(scene, makeRay(EyePoint, primaryRayEnd(c, 0)), gathered);
            for (int r = 0; r < ImageHeight; r += Packet)
                tracePacket(scene, mesh, textures, gathered, c, r, hinted, inOrder, color, depth);
        }
    });

    // Then the rest, one by one in the literal order, with the progress lines.
    std::vector<std::uint32_t> scratch;
    scratch.reserve(mesh.size());
    int progress = 0;
    for (int c = 0; c < ImageWidth; ++c) {
        const std::uint8_t* const column = &inOrder[static_cast<std::size_t>(ImageHeight * c)];
        for (const std::uint8_t* at = column;
             (at = static_cast<const std::uint8_t*>(std::memchr(
                  at, 1, static_cast<std::size_t>(column + ImageHeight - at)))) != nullptr;
             ++at)
            tracePixelInOrder(scene, mesh, textures, c, static_cast<int>(at - column), scratch,
                              color, depth);
        reportProgress(c, progress);
    }
    fillSkyDepths(depth);
}
