// What the all-cores route prepares before tracing: settled vertex orders,
// the box trees and each polygon's ray-free solver data.
#include <utility>

#include "trace/elimination.h"
#include "trace/fast_trace.h"

void settleRotations(PolygonList& mesh) {
    for (Polygon& polygon : mesh) {
        for (int pass = 0; pass < 3 && firstSolvableOrder(edgesOf(polygon)) < 0; ++pass)
            rotateVertices(polygon);
    }
}

FastScene prepareFastScene(const PolygonList& mesh, const CubeLevels& levels,
                           RotationPlan rotations) {
    FastScene scene;
    scene.rotations = std::move(rotations);
    const std::vector<std::uint8_t>& mayRotate = scene.rotations.inOrder;
    const auto& start = scene.rotations.start;
    scene.levels = &levels;
    scene.mesh = &mesh;
    scene.count = static_cast<std::uint32_t>(mesh.size());
    std::vector<std::uint32_t> rotating;
    scene.solvers.resize(mesh.size());
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const PolygonEdges g = edgesOf(mesh[i]);
        FastSolver& s = scene.solvers[i];
        s.v0 = {g.v0.x, g.v0.y, g.v0.z};
        s.e1 = {g.e1.x, g.e1.y, g.e1.z};
        s.e2 = {g.e2.x, g.e2.y, g.e2.z};
        const int k = firstSolvableOrder(g);
        s.usable = k >= 0;
        if (s.usable) {
            const int p = AxisOrders[k][0], q = AxisOrders[k][1], r = AxisOrders[k][2];
            s.p = static_cast<std::uint8_t>(p);
            s.q = static_cast<std::uint8_t>(q);
            s.r = static_cast<std::uint8_t>(r);
            s.c = pivotC(s.e1.data(), s.e2.data(), p, q);
            s.gr = pivotGr(s.e1.data(), s.e2.data(), p, r);
        }
        s.mayRotate = i < mayRotate.size() && mayRotate[i];
        s.replayed = i + 1 < start.size() && start[i + 1] > start[i];
        if (s.mayRotate) rotating.push_back(static_cast<std::uint32_t>(i));
    }
    scene.all = buildBoxTree(mesh);
    scene.rotating = buildBoxTree(mesh, rotating);
    return scene;
}
