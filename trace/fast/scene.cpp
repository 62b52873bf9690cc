// What the all-cores route prepares before tracing: settled vertex orders,
// the box trees and each polygon's ray-free solver data.
#include <algorithm>
#include <utility>

#include "common/parallel.h"
#include "trace/elimination.h"
#include "trace/fast/route.h"
#include "trace/fast/fast_trace.h"

namespace {

// Runs of polygons claimed as the threads go, so that a thread the system
// starts late does not hold up the rest.
template <class Body>
void forPolygonRuns(const PolygonList& mesh, WorkerPool& pool, Body&& body) {
    constexpr int Run = 1024;
    const int count = static_cast<int>(mesh.size());
    const int runs = (count + Run - 1) / Run;
    parallelForSlots(pool, runs, runs, [&](int, int begin, int end) {
        body(begin * Run, std::min(count, end * Run));
    });
}

// Rotates the polygon as its first solve would.
void settle(Polygon& polygon) {
    for (int pass = 0; pass < 3 && firstSolvableOrder(edgesOf(polygon)) < 0; ++pass)
        rotateVertices(polygon);
}

}  // namespace

void settleRotations(PolygonList& mesh, WorkerPool& pool) {
    forPolygonRuns(mesh, pool, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) settle(mesh[static_cast<std::size_t>(i)]);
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
    s.usable = k >= 0;
    if (s.usable) {
        const int p = AxisOrders[k][0], q = AxisOrders[k][1], r = AxisOrders[k][2];
        s.p = static_cast<std::uint8_t>(p);
        s.c = pivotC(e1, e2, p, q);
        s.gr = pivotGr(e1, e2, p, r);
    }
    return s;
}

namespace {

// Polygon n's solver data with the plan's flags: its mark, and whether it has
// events (count, the number of its events).
FastSolver plannedSolver(const Polygon& polygon, std::uint8_t mark, std::uint32_t count) {
    FastSolver s = solverOf(polygon);
    s.mayRotate = mark != 0;
    s.replayed = count > 0;
    return s;
}

// The rest of a scene whose plan and solvers are in place: the trees.
void finishScene(FastScene& scene, const PolygonList& mesh, const CubeLevels& levels,
                 WorkerPool& pool) {
    scene.levels = &levels;
    scene.mesh = &mesh;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    const std::vector<std::uint8_t>& mayRotate = scene.rotations.inOrder;
    std::vector<std::uint32_t> rotating;
    for (std::size_t i = 0; i < mayRotate.size(); ++i)
        if (mayRotate[i]) rotating.push_back(static_cast<std::uint32_t>(i));
    scene.all = buildBoxTree(mesh, pool);
    scene.rotating = buildBoxTree(mesh, rotating, pool);
}

}  // namespace

FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool,
                           RotationPlan rotations) {
    FastScene scene;
    scene.rotations = std::move(rotations);
    const std::vector<std::uint8_t>& mayRotate = scene.rotations.inOrder;
    const auto& start = scene.rotations.start;
    scene.solvers.resize(mesh.size());
    forPolygonRuns(mesh, pool, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            scene.solvers[n] = plannedSolver(mesh[n], n < mayRotate.size() ? mayRotate[n] : 0,
                                             n + 1 < start.size() ? start[n + 1] - start[n] : 0);
        }
    });
    finishScene(scene, mesh, levels, pool);
    return scene;
}

FastScene prepareSettledScene(PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool) {
    FastScene scene;
    scene.rotations = fastroute::planFor(mesh.size());
    scene.solvers.resize(mesh.size());
    const auto events = fastroute::forPlanRuns(
        mesh.size(), pool, [&](std::size_t begin, std::size_t end, auto& runEvents) {
            for (std::size_t n = begin; n < end; ++n) settle(mesh[n]);
            fastroute::planRun(mesh, begin, end, scene.rotations, runEvents);
            // Before the runs are joined, start[n + 1] is polygon n's count.
            for (std::size_t n = begin; n < end; ++n)
                scene.solvers[n] = plannedSolver(mesh[n], scene.rotations.inOrder[n],
                                                 scene.rotations.start[n + 1]);
        });
    fastroute::joinPlan(scene.rotations, events);
    finishScene(scene, mesh, levels, pool);
    return scene;
}
