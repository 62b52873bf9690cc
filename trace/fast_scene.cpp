// What the all-cores route prepares before tracing: settled vertex orders,
// the box trees and each polygon's ray-free solver data.
#include <algorithm>
#include <utility>

#include "common/parallel.h"
#include "trace/elimination.h"
#include "trace/fast_trace.h"

namespace {

// Runs of polygons claimed as the threads go, so that a thread the system
// starts late does not hold up the rest.
template <class Body>
void forPolygonRuns(const PolygonList& mesh, WorkerPool& pool, Body&& body) {
    constexpr int Run = 1024;
    const int count = static_cast<int>(mesh.size());
    // Rounds up, so 2500 polygons make 3 runs; the min below ends the last at 2500 instead of
    // 3072.
    const int runs = (count + Run - 1) / Run;
    parallelForSlots(pool, runs, runs, [&](int, int begin, int end) {
        body(begin * Run, std::min(count, end * Run));
    });
}

}  // namespace

// Turns each polygon's vertices until some axis order has both pivots. A polygon belongs to one
// run only, so the threads need no lock. Run it before prepareFastScene, whose solvers copy the
// vertex order they find.
void settleRotations(PolygonList& mesh, WorkerPool& pool) {
    forPolygonRuns(mesh, pool, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Polygon& polygon = mesh[static_cast<std::size_t>(i)];
            // Three turns at most, so a degenerate polygon cannot loop forever.
            for (int pass = 0; pass < 3 && firstSolvableOrder(edgesOf(polygon)) < 0; ++pass)
                rotateVertices(polygon);
        }
    });
}

FastSolver solverOf(const Polygon& polygon) {
    FastSolver s;
    const PolygonEdges g = edgesOf(polygon);
    const float e1[3] = {g.e1.x, g.e1.y, g.e1.z}, e2[3] = {g.e2.x, g.e2.y, g.e2.z};
    for (int a = 0; a < 3; ++a) {
        s.v0[a] = axis(g.v0, a);
        s.e1[a] = e1[a];
        s.e2[a] = e2[a];
    }
    const int k = firstSolvableOrder(g);
    // k is negative when no order works, and must not index AxisOrders then.
    s.usable = k >= 0;
    if (s.usable) {
        const int p = AxisOrders[k][0], q = AxisOrders[k][1], r = AxisOrders[k][2];
        s.p = static_cast<std::uint8_t>(p);
        s.c = pivotC(e1, e2, p, q);
        s.gr = pivotGr(e1, e2, p, r);
    }
    return s;
}

// The scene keeps pointers to mesh and levels, so both must outlive it.
FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool,
                           RotationPlan rotations) {
    FastScene scene;
    scene.rotations = std::move(rotations);
    const std::vector<std::uint8_t>& mayRotate = scene.rotations.inOrder;
    const auto& start = scene.rotations.start;
    scene.levels = &levels;
    scene.mesh = &mesh;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    scene.solvers.resize(mesh.size());
    forPolygonRuns(mesh, pool, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            FastSolver& s = scene.solvers[n];
            s = solverOf(mesh[n]);
            s.mayRotate = n < mayRotate.size() && mayRotate[n];
            // start[n] to start[n + 1] bounds polygon n's events: with start {0, 0, 2}, polygon 0
            // has none and polygon 1 has two, so only polygon 1 is replayed.
            s.replayed = n + 1 < start.size() && start[n + 1] > start[n];
        }
    });
    // Collected on one thread, since the runs above would race on push_back; this also keeps the
    // indices ascending.
    std::vector<std::uint32_t> rotating;
    for (std::size_t i = 0; i < mayRotate.size(); ++i)
        if (mayRotate[i]) rotating.push_back(static_cast<std::uint32_t>(i));
    scene.all = buildBoxTree(mesh, pool);
    scene.rotating = buildBoxTree(mesh, rotating, pool);
    return scene;
}
