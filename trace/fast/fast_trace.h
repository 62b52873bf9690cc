// The all-cores tracing route and what it prepares before tracing. It gives
// the same bits as the literal walk (see fast_trace.cpp for why).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "spatial/box_tree.h"
#include "trace/trace.h"

// A change of a settled polygon's vertex order made by the primary ray of
// pixel column * 400 + row: from then on it is `rotations` steps from its
// settled order.
struct RotationEvent {
    std::uint32_t pixel;
    std::uint8_t rotations;
};

// How the polygons' vertex orders change during the picture after their first
// solve: replayed changes for those that only primary rays can rotate
// (events[start[p]] to events[start[p + 1]], in pixel order), and a mark for
// those that a shadow ray may rotate, whose pixels are traced in order.
struct RotationPlan {
    std::vector<std::uint32_t> start;
    std::vector<RotationEvent> events;
    std::vector<std::uint8_t> inOrder;
};

// What a polygon's solves share that does not depend on the ray: the axis
// order they take, its vertex 0 and edges (the same float differences as the
// literal solve's), and the two ray-free products. A solve then reads these
// 48 bytes instead of the polygon's 120.
struct FastSolver {
    float v0[3] = {}, e1[3] = {}, e2[3] = {};
    float c = 0, gr = 0;
    std::uint8_t p = 0;      // the order of AxisOrders that starts with axis p
    bool usable = false;     // false: no order has both pivots (degenerate)
    bool mayRotate = false;  // a shadow ray may change its vertex order again
    bool replayed = false;   // primary rays change its order during the picture
};

// The solver data of a polygon in its present vertex order (flags unset).
FastSolver solverOf(const Polygon& polygon);

// Box trees over the polygons (spatial/box_tree.h): one over all, one over
// those that a shadow ray may rotate; the solvers; the replayed rotations;
// and the cube levels for lines that the trees cannot take.
struct FastScene {
    BoxTree all;
    BoxTree rotating;  // no nodes when no polygon may rotate again
    std::vector<FastSolver> solvers;
    RotationPlan rotations;
    const CubeLevels* levels = nullptr;
    const PolygonList* mesh = nullptr;  // the settled mesh
    std::uint32_t count = 0;
};

// Rotates each stored polygon as its first solve would, so that later solves
// take pass 0 unless their own line is parallel to the polygon.
void settleRotations(PolygonList& mesh, WorkerPool& pool);

// Finds the settled polygons whose vertex order a line of the picture may
// change again (one parallel to the plane up to rounding) and replays what
// the primary rays do to them.
RotationPlan planRotations(const PolygonList& settled, WorkerPool& pool);
// The same plan without its shortcuts (the quick screen, the replays that
// skip the literal solve): every polygon through the full tests, to check
// that the shortcuts change nothing.
RotationPlan planRotationsPlain(const PolygonList& settled, WorkerPool& pool);

// The scene keeps pointers to mesh and levels, which must outlive it.
FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool,
                           RotationPlan rotations = {});
// settleRotations, planRotations and prepareFastScene in one pass: each run
// of polygons settled, planned and given its solver data by one thread.
FastScene prepareSettledScene(PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool);

// Searches leaving out the polygons that a shadow ray may rotate: exact for
// lines that meet none of their boxes. pixel (column * 400 + row) places the
// search in the literal order, for the polygons whose order changes.
std::optional<NearestHit> findNearestHitFast(const FastScene& scene, Vec3 start, Vec3 end,
                                             std::uint32_t pixel = 0);
bool testShadowFast(const FastScene& scene, Vec3 hitPoint, std::uint16_t hitPolygon,
                    std::uint32_t pixel = 0);

// traceRays on the pool's threads.
void traceRaysFast(PolygonList& mesh, const CubeLevels& levels, const TextureSet& textures,
                   ColorBuffer& color, DepthBuffer& depth, WorkerPool& pool);
