#include "trace/fast/scene.h"

#include "trace/trace.h"

namespace fastroute {
namespace {

// Rotates the polygon as its first solve would.
void settle(Polygon& polygon) {
    for (int pass = 0; pass < 3 && firstSolvableOrder(edgesOf(polygon)) < 0; ++pass)
        rotateVertices(polygon);
}

// Polygon n's solver data with the plan's flags: its mark, and whether it has
// events (count, the number of its events).
FastSolver plannedSolver(const Polygon& polygon, std::uint8_t mark, std::uint32_t count) {
    FastSolver s = solverOf(polygon);
    s.mayRotate = mark != 0;
    s.replayed = count > 0;
    return s;
}

}  // namespace

FastScene prepareSettledScene(PolygonList& mesh, const CubeLevels& levels, WorkerPool& pool) {
    FastScene scene;
    scene.rotations = planFor(mesh.size());
    scene.solvers.resize(mesh.size());
    // The cost per polygon varies a lot (a few need the plan's full tests,
    // fewer their pixels' blocks checked), so the workers take runs of
    // polygons as they go. Each run keeps its events, in polygon order.
    // Meanwhile the calling thread builds the tree over all polygons: it
    // reads only their boxes, which settling leaves as they are.
    const auto events = forPlanRuns(
        mesh.size(), pool,
        [&](std::size_t begin, std::size_t end, auto& runEvents) {
            for (std::size_t n = begin; n < end; ++n) settle(mesh[n]);
            planRun(mesh, begin, end, scene.rotations, runEvents);
            // Before the runs are joined, start[n + 1] is polygon n's count.
            for (std::size_t n = begin; n < end; ++n)
                scene.solvers[n] = plannedSolver(mesh[n], scene.rotations.mayRotate[n],
                                                 scene.rotations.start[n + 1]);
        },
        [&] { scene.all = buildBoxTree(mesh, pool); });
    joinPlan(scene.rotations, events);

    scene.levels = &levels;
    scene.mesh = &mesh;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    std::vector<std::uint32_t> rotating;
    for (std::size_t i = 0; i < mesh.size(); ++i)
        if (scene.rotations.mayRotate[i]) rotating.push_back(static_cast<std::uint32_t>(i));
    scene.rotating = buildBoxTree(mesh, rotating, pool);
    return scene;
}

}  // namespace fastroute
